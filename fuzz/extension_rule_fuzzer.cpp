// The extension rule on any file name a command may carry.

#include <cstddef>
#include <cstdint>
#include <string>

#include "extension_rule.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string name(reinterpret_cast<const char*>(Data), Size);
  const std::string extension = FileExtension(name);

  // The part after the last separator or dot, from that dot on, when it is a dot.
  const std::size_t last = name.find_last_of(".\\:/");
  const bool has = last != std::string::npos && name[last] == '.';
  FUZZ_REQUIRE(extension.empty() != has);
  if (!has) return 0;
  FUZZ_REQUIRE(extension.size() == name.size() - last && extension[0] == '.');
  for (std::size_t i = 0; i < extension.size(); ++i) {
    const char sent = name[last + i], got = extension[i];
    FUZZ_REQUIRE(got != '\\' && got != ':' && got != '/' && (i == 0 || got != '.'));
    // Only the ASCII capitals change, each to its small letter.
    if (sent >= 'A' && sent <= 'Z') FUZZ_REQUIRE(got == sent - 'A' + 'a');
    else FUZZ_REQUIRE(got == sent);
  }
  return 0;
}
