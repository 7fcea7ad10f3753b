#pragma once

#include <string>
#include <string_view>

// Text for the system's wide (UTF-16) calls. Any thread. Bytes that are no valid text in the source
// encoding become U+FFFD (UTF-8) or the code page's default character (ANSI), as the system converts.

// The layout's captions and names, which are UTF-8.
std::wstring WideFromUtf8(std::string_view Text);

// The program's own strings (exception messages among them), which are in the system ANSI code page.
std::wstring WideFromAnsi(std::string_view Text);
