#include "extension_rule.h"

std::string FileExtension(const std::string& FileName) {
  // The slash counts like the backslash: both separate folders here, so "dir.d/clip" has none.
  const std::size_t last = FileName.find_last_of(".\\:/");
  if (last == std::string::npos || FileName[last] != '.') return {};
  std::string extension = FileName.substr(last);
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension;
}
