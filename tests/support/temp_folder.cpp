#include "temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

TTempFolder::TTempFolder(const std::string& Prefix) {
  std::string pattern = "/tmp/quelt-" + Prefix + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder " + pattern);
  FPath = std::filesystem::canonical(pattern).string();
}

TTempFolder::~TTempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(FPath, ignored);
}
