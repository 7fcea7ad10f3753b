#pragma once

#include <string>

// The case-insensitive equality of names under the user's locale, as the class library compares
// names: CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE) over the whole of both texts, in the
// system's ANSI code page. Any thread.
bool LocaleSameText(const std::string& A, const std::string& B);
