#pragma once

#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_folder.h"
#include "wait_until.h"

// A ready folder for one run of quelt, as a user would lay it out: a copy of the executable beside
// its ext.ini and bin.ini (empty until a test writes them), a res/ folder, and a session folder of its own for the instance lock.
class TStagedFolder {
public:
  // Throws std::runtime_error, naming the holder, when a process this test did not start holds the
  // command port: that one, not the test's quelt, would answer the test's commands.
  TStagedFolder();

  const std::string& Path() const { return FPath; }  // with a trailing '/'
  std::string Executable() const { return FPath + "quelt"; }
  std::string SessionFolder() const { return FPath + "session"; }

  // Writes a file relative to the folder, creating its folders.
  void Write(const std::string& RelativePath, const std::string& Content) const;

private:
  TTempFolder FFolder{"e2e"};
  std::string FPath = FFolder.Path() + "/";
};

// What a test may add to a start of quelt: variables to set (an empty value unsets one), the user
// to run it as, and arguments on its command line (which it must not take).
struct TStartExtras {
  TChildProcess::TEnvironment Environment;
  std::optional<TSessionUser> User;
  std::vector<std::string> Arguments;
};

// One quelt process started from a staged folder. Its stderr goes to a file that Stderr() reads.
class TQueltProcess : public TChildProcess {
public:
  // Starts Executable with DISPLAY and XDG_RUNTIME_DIR set as given (an empty text unsets it), and
  // the extras.
  TQueltProcess(const std::string& Executable, const std::string& Display, const std::string& SessionFolder,
                const TStartExtras& Extras = {});
};
