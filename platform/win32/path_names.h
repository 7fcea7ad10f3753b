#pragma once

#include <string_view>

// How file names are put together on Windows: the folder separator, and the parts of a name that
// would take a name joined below a folder out of it.

inline constexpr char PathDelim = '\\';

// Why a part of a relative name (between separators) may not be joined below a folder, or null for
// a part that may. Windows drops the dots and spaces that end a part, so a part of only dots and
// spaces with two dots or more is a ".." part; a colon names a drive ("C:") or a file's stream, and
// a drive-relative name ("C:x") leaves the folder as surely as a ".." does.
inline const char* RefusedNamePart(std::string_view Part) {
  if (Part.find(':') != std::string_view::npos) return "a drive or stream name";
  const bool onlyDotsAndSpaces = Part.find_first_not_of(". ") == std::string_view::npos;
  if (onlyDotsAndSpaces && Part.find('.') != Part.rfind('.')) return "a .. folder part";
  return nullptr;
}
