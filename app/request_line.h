#pragma once

#include <array>
#include <optional>
#include <string>

// The text rules of the command connection, free of sockets.

// Removes every byte from 0 to 32 at both ends.
std::string TrimControl(const std::string& Text);

// Changes only the ASCII letters a to z.
std::string UpperCaseAscii(std::string Text);

struct TRequest {
  std::string Command;   // the word before the first space, upper-cased, then trimmed
  std::string Argument;  // the rest after that space, trimmed, its case kept
};

// Splits a request line at its first space (byte 32; tabs do not split). A line without a space is
// no command: nothing.
std::optional<TRequest> SplitRequestLine(const std::string& Line);

// The eight lines of the fixed reply, each to be sent with CR LF after it. Now is the time stamp of
// the "Now: " line.
std::array<std::string, 8> ReplyLines(const std::string& Now);
