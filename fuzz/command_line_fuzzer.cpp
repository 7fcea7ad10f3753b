// The split of a player's command line into arguments, by the Windows rules, on any text; and any
// arguments quoted by those rules come back whole.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.h"
#include "command_line.h"

namespace {

// One argument written so that the split gives it back: in quotes when it is empty or holds a space,
// a tab or a quote; backslashes doubled where a quote follows them, and each quote escaped.
std::string Quoted(const std::string& Argument) {
  if (!Argument.empty() && Argument.find_first_of(" \t\"") == std::string::npos) return Argument;
  std::string text = "\"";
  std::size_t backslashes = 0;
  for (char c : Argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    text.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    text += c;
  }
  text.append(2 * backslashes, '\\');
  return text + "\"";
}

std::string CommandLine(const std::vector<std::string>& Arguments) {
  std::string line;
  for (const std::string& argument : Arguments) line += (line.empty() ? "" : " ") + Quoted(argument);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  FuzzedDataProvider input(Data, Size);
  if (input.ConsumeBool()) {
    // Any text: what it splits into, written again, splits into the same.
    const std::vector<std::string> arguments = SplitCommandLine(input.ConsumeRemainingBytesAsString());
    FUZZ_REQUIRE(SplitCommandLine(CommandLine(arguments)) == arguments);
  } else {
    std::vector<std::string> arguments;
    while (input.remaining_bytes() > 0) arguments.push_back(input.ConsumeRandomLengthString(64));
    FUZZ_REQUIRE(SplitCommandLine(CommandLine(arguments)) == arguments);
  }
  return 0;
}
