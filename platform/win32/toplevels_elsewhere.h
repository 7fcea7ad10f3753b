#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The players' windows that FindWindowA cannot see. On Windows it sees every top-level window of
// the desktop, so there are none, and nothing is asked: returns 0. Any thread.
inline std::size_t CloseToplevelsElsewhere(const std::vector<std::string>&, const std::vector<std::string>&) { return 0; }
