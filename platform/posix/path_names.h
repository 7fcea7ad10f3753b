#pragma once

#include <string_view>

// How file names are put together here: the folder separator, and the parts of a name that would
// take a name joined below a folder out of it.

inline constexpr char PathDelim = '/';

// Why a part of a relative name (between separators) may not be joined below a folder: a ".." part
// leads out of it. Null for a part that may.
inline const char* RefusedNamePart(std::string_view Part) { return Part == ".." ? "a .. folder part" : nullptr; }
