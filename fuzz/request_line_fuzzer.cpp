// Request lines as any peer may send them, split into command word and argument.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "request_line.h"

namespace {

bool IsControlOrSpace(char C) { return static_cast<unsigned char>(C) <= 32; }

bool Trimmed(const std::string& Text) {
  return Text.empty() || (!IsControlOrSpace(Text.front()) && !IsControlOrSpace(Text.back()));
}

// Whether Part sits in Whole with nothing but control bytes and spaces around it.
bool OnlyControlAround(const std::string& Whole, const std::string& Part) {
  if (Part.empty()) {
    for (char c : Whole)
      if (!IsControlOrSpace(c)) return false;
    return true;
  }
  const std::size_t at = Whole.find(Part);
  if (at == std::string::npos) return false;
  for (std::size_t i = 0; i < Whole.size(); ++i)
    if ((i < at || i >= at + Part.size()) && !IsControlOrSpace(Whole[i])) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string line(reinterpret_cast<const char*>(Data), Size);
  const auto request = SplitRequestLine(line);
  const std::size_t space = line.find(' ');
  FUZZ_REQUIRE(request.has_value() == (space != std::string::npos));
  if (!request) return 0;

  FUZZ_REQUIRE(Trimmed(request->Command) && Trimmed(request->Argument));
  for (char c : request->Command) FUZZ_REQUIRE(!(c >= 'a' && c <= 'z'));
  FUZZ_REQUIRE(OnlyControlAround(UpperCaseAscii(line.substr(0, space)), request->Command));
  FUZZ_REQUIRE(OnlyControlAround(line.substr(space + 1), request->Argument));

  // A line made of the two parts splits into the same two parts again.
  const auto again = SplitRequestLine(request->Command + " " + request->Argument);
  FUZZ_REQUIRE(again && again->Command == request->Command && again->Argument == request->Argument);
  return 0;
}
