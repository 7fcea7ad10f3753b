#include "locale_compare.h"

#include <clocale>
#include <cstdlib>

#include <gtest/gtest.h>

namespace {

struct CompareCase {
  const char* Name;
  std::string A;
  std::string B;
  bool Same;
};

// The user's locale is read once per process; these cases hold under a UTF-8 locale.
class LocaleCompare : public ::testing::Test {
protected:
  static void SetUpTestSuite() { setenv("LC_ALL", "C.UTF-8", 1); }
};

TEST_F(LocaleCompare, FoldsCaseAndNothingElse) {
  const CompareCase cases[] = {
      {"equal", ".ppt", ".ppt", true},
      {"ASCII letters fold", ".PpT", ".pPt", true},
      {"both empty", "", "", true},
      {"empty and not empty", "", "a", false},
      {"prefix", ".ppt", ".pptx", false},
      {"trailing space counts", ".ppt ", ".ppt", false},
      {"digits do not fold", "1", "!", false},
      {"bracket and backslash are not letters", "[", "{", false},
      {"at and backquote are not letters", "@", "`", false},
      {"two-byte letters fold", "\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9", true},          // ÉTÉ, été
      {"Cyrillic folds", "\xD0\x92\xD0\x98\xD0\x94\xD0\x95\xD0\x9E", "\xD0\xB2\xD0\xB8\xD0\xB4\xD0\xB5\xD0\xBE", true},
      {"different letters stay apart", "\xC3\xA9", "\xC3\xA8", false},                 // é, è
      {"invalid byte equals itself", "a\xFF", "A\xFF", true},
      {"invalid bytes compare as they are", "\xFF", "\xFE", false},
      {"lone continuation byte", "\x80", "\x80", true},
      {"overlong form is not the letter", "\xC1\x81", "A", false},
      {"truncated sequence is bytes", "\xC3", "\xC3", true},
      {"truncated sequence is not the letter", "\xC3", "\xC3\xA9", false},
      {"raw byte is not the code point it spells", "\xE9", "\xC3\xA9", false},
      {"NUL is a byte like any other", std::string("a\0b", 3), std::string("A\0B", 3), true},
      {"NUL does not end the text", std::string("a\0b", 3), "a", false},
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(LocaleSameText(c.A, c.B), c.Same);
    EXPECT_EQ(LocaleSameText(c.B, c.A), c.Same);
  }
}

}  // namespace
