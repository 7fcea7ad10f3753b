#include "temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

TTempFolder::TTempFolder(const std::string& Prefix) {
  // TMPDIR where it is set, as mkdtemp's users expect: a wine prefix's copy is made of hard links,
  // which need the template's file system.
  const char* const folder = std::getenv("TMPDIR");
  std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/quelt-" + Prefix + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder " + pattern);
  FPath = std::filesystem::canonical(pattern).string();
}

TTempFolder::~TTempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(FPath, ignored);
}
