#pragma once

#include <string>
#include <vector>

// The arguments of a command line by the Windows rules: spaces and tabs separate, double quotes
// group (inside a group "" is one literal quote), and backslashes are literal except before a
// quote, where 2n backslashes give n and the quote groups, and 2n+1 give n and a literal quote.
std::vector<std::string> SplitCommandLine(const std::string& Line);
