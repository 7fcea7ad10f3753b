#include "locale_compare.h"

#include <string>

#include <windows.h>

#include <gtest/gtest.h>

namespace {

// CompareStringA reads bytes in the system's ANSI code page; these rows are for Windows-1252, the
// code page of the prefixes and machines the tests run on (checked first).
TEST(LocaleCompare, FoldsCaseUnderTheAnsiCodePageAndKeepsOtherTextsApart) {
  ASSERT_EQ(GetACP(), 1252u);
  const struct {
    const char* Name;
    std::string A;
    std::string B;
    bool Same;
  } cases[] = {
      {"equal", ".ppt", ".ppt", true},
      {"ASCII letters fold", ".PpT", ".pPt", true},
      {"type words fold", "VIDEO", "video", true},
      {"both empty", "", "", true},
      {"empty and not empty", "", "a", false},
      {"prefix", ".ppt", ".pptx", false},
      {"trailing space counts", ".ppt ", ".ppt", false},
      {"digits and signs do not fold", "1", "!", false},
      {"bracket and brace are not letters", "[", "{", false},
      {"Latin-1 letters fold", "\xC9T\xC9", "\xE9t\xE9", true},  // ÉTÉ, été
      {"different letters stay apart", "\xE9", "\xE8", false},    // é, è
      {"accents count", "e", "\xE9", false},
      {"different words", "ppt", "video", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(LocaleSameText(c.A, c.B), c.Same);
    EXPECT_EQ(LocaleSameText(c.B, c.A), c.Same);
  }
}

}  // namespace
