#include "diagnostics.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// What an operator's line shows of bytes that may come from the network.
TEST(OperatorText, EscapesControlBytesAndBytesThatAreNoUtf8) {
  const struct {
    const char* Name;
    std::string Bytes;
    std::string Shown;
  } cases[] = {
      {"plain text", "OPEN talk.ppt", "OPEN talk.ppt"},
      {"a backslash stays", "sub\\..\\a.ppt", "sub\\..\\a.ppt"},
      {"a line feed", "a\nquelt: forged", "a\\x0aquelt: forged"},
      {"a carriage return", "a\rb", "a\\x0db"},
      {"a tab", "a\tb", "a\\x09b"},
      {"a NUL byte", std::string("a\0b", 3), "a\\x00b"},
      {"an escape sequence", "\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {"DEL", "\x7f", "\\x7f"},
      {"UTF-8 letters", "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80"},
      {"a C1 control in UTF-8", "a\xC2\x9B" "2J", "a\\xc2\\x9b2J"},
      {"the first character past the C1 controls", "\xC2\xA0", "\xC2\xA0"},
      {"Latin-1", "caf\xE9", "caf\\xe9"},
      {"a lone continuation byte", "\x80", "\\x80"},
      {"a character cut short", "a\xC3", "a\\xc3"},
      {"a three-byte character cut short", "\xE4\xB8.", "\\xe4\\xb8."},
      {"an overlong slash", "\xC0\xAF", "\\xc0\\xaf"},
      {"an overlong three-byte form", "\xE0\x80\xAF", "\\xe0\\x80\\xaf"},
      {"a surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"the last character", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"bytes no character begins with", "\xFE\xFF", "\\xfe\\xff"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(OperatorText(c.Bytes), c.Shown);
    // What is shown shows as itself: escaping twice changes nothing.
    EXPECT_EQ(OperatorText(c.Shown), c.Shown);
  }
}

TEST(OperatorName, CutsALongNameWithAMarkOfItsLength) {
  const std::string mark = "...(10240 bytes)";
  const struct {
    const char* Name;
    std::string Bytes;
    std::string Shown;
  } cases[] = {
      {"a short name", "talk.ppt", "talk.ppt"},
      {"a name of the limit", std::string(OperatorNameLimit, 'a'), std::string(OperatorNameLimit, 'a')},
      {"one byte over", std::string(OperatorNameLimit + 1, 'a'), std::string(OperatorNameLimit, 'a') + "...(257 bytes)"},
      {"10 KB", std::string(10240, 'a'), std::string(OperatorNameLimit, 'a') + mark},
      {"10 KB of line feeds", std::string(10240, '\n'), [] {
         std::string shown;
         for (std::size_t i = 0; i < OperatorNameLimit / 4; ++i) shown += "\\x0a";
         return shown + "...(10240 bytes)";
       }()},
      // No escape and no character is cut in two.
      {"an escape at the limit", std::string(OperatorNameLimit - 2, 'a') + "\n" + std::string(10240 - OperatorNameLimit + 1, 'a'),
       std::string(OperatorNameLimit - 2, 'a') + mark},
      {"a character at the limit", std::string(OperatorNameLimit - 1, 'a') + "\xC3\xA9" + std::string(10240 - OperatorNameLimit - 1, 'a'),
       std::string(OperatorNameLimit - 1, 'a') + mark},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(OperatorName(c.Bytes), c.Shown);
  }
}

}  // namespace
