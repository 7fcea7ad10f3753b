#include "temp_folder.h"

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <windows.h>

TTempFolder::TTempFolder(const std::string& Prefix) {
  static std::atomic<unsigned> made{0};
  char base[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof base, base);
  if (length == 0 || length > MAX_PATH) throw std::runtime_error("no temporary folder");
  // The process id and a count make the name unique among the test binaries running at once;
  // CreateDirectoryA refuses a name that is taken, and the next count is tried.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = std::string(base) + "quelt-" + Prefix + "-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(made++);
    if (CreateDirectoryA(path.c_str(), nullptr)) {
      FPath = std::filesystem::canonical(path).string();
      return;
    }
  }
  throw std::runtime_error("cannot make a folder for " + Prefix);
}

TTempFolder::~TTempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(FPath, ignored);
}
