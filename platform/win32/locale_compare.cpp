#include "locale_compare.h"

#include <windows.h>

// The class library's comparison: the whole of both texts, in the ANSI code page, case folded by
// the user's locale.
bool LocaleSameText(const std::string& A, const std::string& B) {
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, A.data(), static_cast<int>(A.size()), B.data(),
                        static_cast<int>(B.size())) == CSTR_EQUAL;
}
