#include "executable_path.h"

#include <vector>

#include <windows.h>

std::string ExecutablePath() {
  // A path that fills the buffer was cut; the buffer grows up to the longest path the system has.
  for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
    std::vector<char> path(size);
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), size);
    if (length == 0) return std::string();
    if (length < size) return std::string(path.data(), length);
  }
  return std::string();
}

std::string ExecutableFolder() {
  const std::string path = ExecutablePath();
  const std::size_t separator = path.rfind('\\');
  return separator == std::string::npos ? std::string(".\\") : path.substr(0, separator + 1);
}

std::string ExecutableName() {
  const std::string path = ExecutablePath();
  return path.substr(path.rfind('\\') + 1);
}
