#include "locale_compare.h"

#include <cstdint>
#include <cwctype>

#include <locale.h>

namespace {

// Taken once from the environment and never freed, so threads that compare while the program
// ends still use a valid locale. When the environment names no usable locale, the C locale stands
// in, under which only ASCII letters fold.
locale_t UserLocale() {
  static const locale_t locale = [] {
    locale_t made = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    return made != static_cast<locale_t>(nullptr) ? made : newlocale(LC_CTYPE_MASK, "C", nullptr);
  }();
  return locale;
}

// One unit of comparison: a folded code point, or a byte that starts no well-formed sequence
// (kept apart from code points by a bit no code point has).
constexpr std::uint32_t RawByte = 0x80000000u;

// The next unit of Text at Pos, and moves Pos past it.
std::uint32_t NextUnit(const std::string& Text, std::size_t& Pos, locale_t Locale) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(Text[i]); };
  const unsigned char lead = byte(Pos);
  if (lead < 0x80) {
    ++Pos;
    return lead >= 'A' && lead <= 'Z' ? lead + ('a' - 'A') : lead;
  }
  std::size_t length;
  std::uint32_t point;
  std::uint32_t least;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, point = lead & 0x1Fu, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, point = lead & 0x0Fu, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, point = lead & 0x07u, least = 0x10000;
  } else {
    ++Pos;
    return RawByte | lead;
  }
  if (Pos + length > Text.size()) {
    ++Pos;
    return RawByte | lead;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(Pos + i);
    if ((next & 0xC0u) != 0x80u) {
      ++Pos;
      return RawByte | lead;
    }
    point = (point << 6) | (next & 0x3Fu);
  }
  // Overlong forms, surrogates and points past U+10FFFF are not well-formed.
  if (point < least || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) {
    ++Pos;
    return RawByte | lead;
  }
  Pos += length;
  return static_cast<std::uint32_t>(towlower_l(static_cast<wint_t>(point), Locale));
}

}  // namespace

bool LocaleSameText(const std::string& A, const std::string& B) {
  const locale_t locale = UserLocale();
  std::size_t a = 0;
  std::size_t b = 0;
  while (a < A.size() && b < B.size()) {
    if (NextUnit(A, a, locale) != NextUnit(B, b, locale)) return false;
  }
  return a == A.size() && b == B.size();
}
