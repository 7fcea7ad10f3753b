#include "request_line.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

struct TSplitCase {
  const char* Name;
  std::string Line;
  bool IsCommand;
  std::string Command;
  std::string Argument;
};

class SplitRequestLineCases : public ::testing::TestWithParam<TSplitCase> {};

TEST_P(SplitRequestLineCases, SplitsAtTheFirstSpace) {
  const TSplitCase& c = GetParam();
  const auto request = SplitRequestLine(c.Line);
  ASSERT_EQ(request.has_value(), c.IsCommand);
  if (!request) return;
  EXPECT_EQ(request->Command, c.Command);
  EXPECT_EQ(request->Argument, c.Argument);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SplitRequestLineCases,
    ::testing::Values(
        TSplitCase{"open", "OPEN talk.ppt", true, "OPEN", "talk.ppt"},
        TSplitCase{"lower_case_word_upper_cased_argument_kept", "open Talk.PPT", true, "OPEN", "Talk.PPT"},
        TSplitCase{"close_with_space", "CLOSE ", true, "CLOSE", ""},
        TSplitCase{"close_without_space", "CLOSE", false, "", ""},
        TSplitCase{"empty_line", "", false, "", ""},
        TSplitCase{"leading_space_gives_empty_word", " OPEN talk.ppt", true, "", "OPEN talk.ppt"},
        TSplitCase{"inner_spaces_of_argument_kept", "OPEN  my talk .ppt  ", true, "OPEN", "my talk .ppt"},
        TSplitCase{"tab_does_not_split", "OPEN\ttalk.ppt", false, "", ""},
        TSplitCase{"tab_before_space_is_trimmed_from_word", "\tOPEN\t talk.ppt", true, "OPEN", "talk.ppt"},
        TSplitCase{"trailing_cr_lf_trimmed", "OPEN talk.ppt\r\n", true, "OPEN", "talk.ppt"},
        TSplitCase{"control_bytes_and_nul_trimmed", "\x01OPEN\x1f \0a.ppt\x7f"s, true, "OPEN", "a.ppt\x7f"},
        TSplitCase{"only_ascii_letters_upper_cased", "\xc3\xa9open x", true, "\xc3\xa9OPEN", "x"},
        TSplitCase{"http_request_line", "GET / HTTP/1.1", true, "GET", "/ HTTP/1.1"}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(TrimControl, RemovesBytesZeroToThirtyTwoAtBothEndsOnly) {
  EXPECT_EQ(TrimControl(" \t\r\n\0x y\0 "s), "x y");
  EXPECT_EQ(TrimControl("\x21!\x21"), "\x21!\x21");  // 33 is no control byte
  EXPECT_EQ(TrimControl(" \x01 "), "");
  EXPECT_EQ(TrimControl("\x80z\xff"), "\x80z\xff");  // high bytes are kept
}

TEST(ReplyLines, AreTheFixedReplyOf143BytesWithItsCrLfs) {
  const auto lines = ReplyLines("2026-12-18 14:26:19");
  std::string wire;
  for (const auto& line : lines) wire += line + "\r\n";
  EXPECT_EQ(wire,
            "HTTP/1.1 200 OK\r\nServer: quelt\r\nContent-Type: text/plain; charset=UTF-8\r\n"
            "Now: 2026-12-18 14:26:19\r\nConnection: close\r\nContent-Length: 2\r\n\r\nOK\r\n");
  EXPECT_EQ(wire.size(), 143u);
}

}  // namespace
