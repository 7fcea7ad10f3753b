#include "child_process.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include "quelt_process.h"

std::optional<TSessionUser> SessionUser() {
  const passwd* entry = getpwnam("nobody");
  if (entry == nullptr) return std::nullopt;
  return TSessionUser{entry->pw_uid, entry->pw_gid};
}

void GiveTo(const std::string& Path, const TSessionUser& User) {
  if (chown(Path.c_str(), User.Uid, User.Gid) != 0) throw std::runtime_error("cannot give " + Path + " away");
  if (!std::filesystem::is_directory(Path)) return;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Path))
    if (lchown(entry.path().c_str(), User.Uid, User.Gid) != 0) throw std::runtime_error("cannot give " + entry.path().string() + " away");
}

TChildProcess::TChildProcess(const std::vector<std::string>& Command,
                             const std::vector<std::pair<std::string, std::string>>& Environment,
                             const std::optional<TSessionUser>& User, const std::string& LogPath) {
  std::vector<std::string> copy = Command;
  std::vector<char*> argv;
  for (std::string& part : copy) argv.push_back(part.data());
  argv.push_back(nullptr);
  FPid = fork();
  if (FPid == 0) {
    const int null = open("/dev/null", O_RDWR);
    const int log = LogPath.empty() ? null : open(LogPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(null, 0);
    dup2(log, 1);
    dup2(log, 2);
    for (const auto& [name, value] : Environment) {
      if (value.empty()) unsetenv(name.c_str());
      else setenv(name.c_str(), value.c_str(), 1);
    }
    if (User && (setgroups(0, nullptr) != 0 || setgid(User->Gid) != 0 || setuid(User->Uid) != 0)) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (FPid < 0) throw std::runtime_error("fork");
}

TChildProcess::~TChildProcess() {
  if (Running()) {
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
  }
}

bool TChildProcess::Running() {
  if (!FEnded && waitpid(FPid, nullptr, WNOHANG) == FPid) FEnded = true;
  return !FEnded;
}

bool TChildProcess::WaitForExit(std::chrono::milliseconds Limit) {
  return WaitUntil([this] { return !Running(); }, Limit);
}

void TChildProcess::Signal(int Number) const { kill(FPid, Number); }
