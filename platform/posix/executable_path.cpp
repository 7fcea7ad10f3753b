#include "executable_path.h"

#include <climits>

#include <unistd.h>

std::string ExecutablePath() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  // A path that fills the buffer may have been cut: no path is better than a wrong one.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return std::string();
  return std::string(path, static_cast<std::size_t>(length));
}

std::string ExecutableFolder() {
  const std::string path = ExecutablePath();
  const std::size_t separator = path.rfind('/');
  return separator == std::string::npos ? std::string("./") : path.substr(0, separator + 1);
}

std::string ExecutableName() {
  const std::string path = ExecutablePath();
  return path.substr(path.rfind('/') + 1);
}
