#pragma once

#include <string>

// A fresh folder under $TMPDIR or /tmp (on Windows, the user's temporary folder) for one test, removed with
// everything in it when the object goes.
class TTempFolder {
public:
  // Prefix names the folder, as in /tmp/quelt-<Prefix>-XXXXXX (Windows: quelt-<Prefix>-<pid>-<n>).
  explicit TTempFolder(const std::string& Prefix);
  ~TTempFolder();
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  // The folder's real path, without a trailing separator.
  const std::string& Path() const { return FPath; }

private:
  std::string FPath;
};
