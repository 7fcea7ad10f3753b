#include "str_to_int.h"

std::optional<std::int32_t> TryStrToInt(const std::string& Text) {
  std::size_t at = 0;
  while (at < Text.size() && Text[at] == ' ') ++at;
  bool negative = false;
  if (at < Text.size() && (Text[at] == '+' || Text[at] == '-')) negative = Text[at++] == '-';
  const std::size_t digits = at;
  std::int64_t value = 0;
  for (; at < Text.size() && Text[at] >= '0' && Text[at] <= '9'; ++at) {
    value = value * 10 + (Text[at] - '0');
    if (value > std::int64_t{INT32_MAX} + 1) break;
  }
  if (negative) value = -value;
  if (at == digits || at != Text.size() || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::int32_t StrToInt(const std::string& Text) {
  if (const auto value = TryStrToInt(Text)) return *value;
  throw EConvertError("'" + Text + "' is not a valid integer value");
}

std::int32_t StrToIntDef(const std::string& Text, std::int32_t Default) { return TryStrToInt(Text).value_or(Default); }
