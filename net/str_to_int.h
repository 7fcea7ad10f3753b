#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// The conversion error of a text that is not an integer.
class EConvertError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The string library's integer conversion: leading spaces, an optional sign, then decimal digits,
// and nothing after them. Raises EConvertError for any other text and for a value beyond 32 bits.
std::int32_t StrToInt(const std::string& Text);
