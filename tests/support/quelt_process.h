#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "temp_folder.h"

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

// One quelt process started from a staged folder. Its stderr goes to a file that Stderr() reads.
class TQueltProcess {
public:
  // Starts Executable with DISPLAY and XDG_RUNTIME_DIR set as given (an empty text unsets it).
  TQueltProcess(const std::string& Executable, const std::string& Display, const std::string& SessionFolder);
  ~TQueltProcess();  // kills the process if it still runs
  TQueltProcess(const TQueltProcess&) = delete;
  TQueltProcess& operator=(const TQueltProcess&) = delete;

  pid_t Pid() const { return FPid; }

  // The wait status once the process has ended within the time, else nothing.
  std::optional<int> WaitForExit(std::chrono::milliseconds TimeOut);
  bool Running();
  void Signal(int Number) const;
  std::string Stderr() const;

private:
  pid_t FPid = -1;
  std::optional<int> FStatus;
  std::string FStderrPath;
};

// Polls Condition every few milliseconds until it holds or the time is up; returns its last value.
bool WaitUntil(const std::function<bool()>& Condition, std::chrono::milliseconds TimeOut);

// Runs a shell command line (xdotool and the like); returns its exit code.
int RunCommand(const std::string& CommandLine);
