#pragma once

#include <string>

// The extension of a command's file name, the key of ext.ini: the text from the last dot to the
// end, dot included, when no backslash, colon or slash comes after that dot; otherwise empty.
// Lower-cased: only the ASCII capitals A to Z change.
std::string FileExtension(const std::string& FileName);
