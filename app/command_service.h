#pragma once

#include <string>

// The state and the operations of the command service that the main window holds: the folders, the
// launch tables and the command server. Kept apart from the window so that it builds and is tested
// without the toolkit. The fields are written only on the main thread, before the server opens, and
// only read afterwards.
class TCommandService {
public:
  TCommandService() = default;
  TCommandService(const TCommandService&) = delete;
  TCommandService& operator=(const TCommandService&) = delete;
  virtual ~TCommandService() = default;

  std::string AppDir;  // the executable's folder, with a trailing '/'
  std::string ResDir;  // AppDir + "res/"
};

// The executable's folder with a trailing '/'.
std::string ExecutableFolder();
