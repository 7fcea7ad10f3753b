#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "wayland_toplevels.h"

// The players' windows that FindWindowA cannot see, asked to close by the names that no window it
// sees answered to: here, the native windows of a Wayland compositor. Any thread.
inline std::size_t CloseToplevelsElsewhere(const std::vector<std::string>& ClassNames, const std::vector<std::string>& Titles) {
  return CloseWaylandToplevels(ClassNames, Titles);
}
