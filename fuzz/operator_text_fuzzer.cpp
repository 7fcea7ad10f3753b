// What an operator's line shows of bytes from the network, on any bytes: no control byte and nothing
// that is no UTF-8 gets through, what is shown shows as itself, and a name is cut to its limit.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "diagnostics.h"
#include "fuzz_check.h"

namespace {

// Whether Text is valid UTF-8 without a C0 control, DEL or C1 control, by a plain decoding.
bool ShowsNoControl(std::string_view Text) {
  for (std::size_t i = 0; i < Text.size();) {
    const auto lead = static_cast<unsigned char>(Text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >> 5 == 0x6 ? 2 : lead >> 4 == 0xE ? 3 : lead >> 3 == 0x1E ? 4 : 0;
    if (length == 0 || i + length > Text.size()) return false;
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(Text[i + k]);
      if (next >> 6 != 0x2) return false;
      code = code << 6 | (next & 0x3F);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    if (code < 0x20 || (code >= 0x7F && code < 0xA0)) return false;
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string_view bytes(reinterpret_cast<const char*>(Data), Size);
  const std::string shown = OperatorText(bytes);
  FUZZ_REQUIRE(ShowsNoControl(shown));
  FUZZ_REQUIRE(OperatorText(shown) == shown);
  // Where nothing was escaped, every byte was shown as it came.
  if (shown.find("\\x") == std::string::npos) FUZZ_REQUIRE(shown == bytes);

  const std::string name = OperatorName(bytes);
  FUZZ_REQUIRE(ShowsNoControl(name));
  const std::string mark = "...(" + std::to_string(Size) + " bytes)";
  if (shown.size() <= OperatorNameLimit) {
    FUZZ_REQUIRE(name == shown);
  } else {
    // A cut that keeps whole escapes and characters (the longest, a C1 control's two escapes, 8
    // bytes): the shown name begins with what is kept.
    FUZZ_REQUIRE(name.size() > mark.size() && name.compare(name.size() - mark.size(), mark.size(), mark) == 0);
    const std::string kept = name.substr(0, name.size() - mark.size());
    FUZZ_REQUIRE(kept.size() <= OperatorNameLimit && kept.size() + 8 > OperatorNameLimit);
    FUZZ_REQUIRE(shown.compare(0, kept.size(), kept) == 0);
  }
  return 0;
}
