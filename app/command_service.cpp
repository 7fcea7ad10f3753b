#include "command_service.h"

#include <climits>

#include <unistd.h>

std::string ExecutableFolder() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "./";
  const std::string full(path, static_cast<std::size_t>(length));
  return full.substr(0, full.rfind('/') + 1);
}
