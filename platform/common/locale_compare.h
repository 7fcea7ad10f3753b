#pragma once

#include <string>

// The case-insensitive equality of names under the user's locale, as the class library compares
// names: apart from case the texts must be equal in full. On Linux ASCII letters always fold, each
// well-formed UTF-8 code point is folded with the lower-casing of the locale named by the
// environment (LC_ALL, LC_CTYPE, LANG), and a byte that is not part of a well-formed UTF-8 sequence
// compares as the byte itself; on Windows the texts are in the system's ANSI code page and fold by
// the user's locale. Any thread.
bool LocaleSameText(const std::string& A, const std::string& B);
