#pragma once

#include <string>

// A fresh folder under /tmp for one test, removed with everything in it when the object goes.
class TTempFolder {
public:
  // Prefix names the folder, as in /tmp/quelt-<Prefix>-XXXXXX.
  explicit TTempFolder(const std::string& Prefix);
  ~TTempFolder();
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  // The folder's real path, without a trailing '/'.
  const std::string& Path() const { return FPath; }

private:
  std::string FPath;
};
