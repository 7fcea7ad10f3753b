#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

// The unprivileged user that compositors and their clients run as (sway refuses to run as root).
struct TSessionUser {
  uid_t Uid = 0;
  gid_t Gid = 0;
};

// "nobody", which every Debian system has; none when it is missing.
std::optional<TSessionUser> SessionUser();

// Gives Path and everything below it to User.
void GiveTo(const std::string& Path, const TSessionUser& User);

// A program run as a child of the test: with variables set (an empty value unsets one), as User
// when given, its output into LogPath (or nowhere). The object kills a child that still runs and
// reaps it.
class TChildProcess {
public:
  TChildProcess(const std::vector<std::string>& Command, const std::vector<std::pair<std::string, std::string>>& Environment,
                const std::optional<TSessionUser>& User, const std::string& LogPath = "");
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  pid_t Pid() const { return FPid; }
  bool Running();
  // True once the child has ended, waiting at most Limit.
  bool WaitForExit(std::chrono::milliseconds Limit);
  void Signal(int Number) const;

private:
  pid_t FPid = -1;
  bool FEnded = false;
};
