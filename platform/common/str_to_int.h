#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

// The conversion error of a text that is not an integer.
class EConvertError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The string library's integer conversion: leading spaces, an optional sign, then decimal digits,
// and nothing after them. Nothing for any other text and for a value beyond 32 bits.
std::optional<std::int32_t> TryStrToInt(const std::string& Text);

// As TryStrToInt; raises EConvertError where it gives nothing.
std::int32_t StrToInt(const std::string& Text);

// As TryStrToInt; Default where it gives nothing.
std::int32_t StrToIntDef(const std::string& Text, std::int32_t Default);
