#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

// The unprivileged user that a test runs a program as (sway, for one, refuses to run as root).
struct TSessionUser {
  uid_t Uid = 0;
  gid_t Gid = 0;
};

// "nobody", which every Debian system has; none when it is missing.
std::optional<TSessionUser> SessionUser();

// Gives Path and everything below it to User.
void GiveTo(const std::string& Path, const TSessionUser& User);

// A program run as a child of the test: standard input and output on /dev/null, standard error to a
// file of its own that Stderr() reads. The child starts in the network namespace of the thread that
// makes the object. The destructor kills a child that still runs and reaps it.
class TChildProcess {
public:
  // A name and value to set in the child's environment; an empty value unsets the name.
  using TEnvironment = std::vector<std::pair<std::string, std::string>>;

  // Starts Command (looked up on PATH) with the environment of the test changed by Environment, as
  // User when one is given.
  explicit TChildProcess(const std::vector<std::string>& Command, const TEnvironment& Environment = {},
                         const std::optional<TSessionUser>& User = std::nullopt);
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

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

// Runs a shell command line (xdotool, ip and the like); returns its exit code.
int RunCommand(const std::string& CommandLine);

// What a command line printed on its standard output, and its exit code.
struct TCommandResult {
  int ExitCode;
  std::string Output;
};
TCommandResult RunCapturing(const std::string& CommandLine);
