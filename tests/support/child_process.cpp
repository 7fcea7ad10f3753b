#include "child_process.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "wait_until.h"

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

TChildProcess::TChildProcess(const std::vector<std::string>& Command, const TEnvironment& Environment,
                             const std::optional<TSessionUser>& User) {
  std::string stderrPath = "/tmp/quelt-child-stderr-XXXXXX";
  const int err = mkstemp(stderrPath.data());
  if (err < 0) throw std::runtime_error("cannot make a file for the child's stderr");
  FStderrPath = stderrPath;
  std::vector<std::string> words = Command;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  FPid = fork();
  if (FPid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err, 2);
    for (const auto& [name, value] : Environment) {
      if (value.empty()) unsetenv(name.c_str());
      else setenv(name.c_str(), value.c_str(), 1);
    }
    // The stderr file is open already; the user changes last, groups first.
    if (User && (setgroups(0, nullptr) != 0 || setgid(User->Gid) != 0 || setuid(User->Uid) != 0)) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(err);
  if (FPid < 0) throw std::runtime_error("fork");
}

TChildProcess::~TChildProcess() {
  if (Running()) {
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
  }
  unlink(FStderrPath.c_str());
}

std::optional<int> TChildProcess::WaitForExit(std::chrono::milliseconds TimeOut) {
  WaitUntil([this] { return !Running(); }, TimeOut);
  return FStatus;
}

bool TChildProcess::Running() {
  if (FStatus) return false;
  int status = 0;
  if (waitpid(FPid, &status, WNOHANG) == FPid) {
    FStatus = status;
    return false;
  }
  return true;
}

void TChildProcess::Signal(int Number) const { kill(FPid, Number); }

std::string TChildProcess::Stderr() const {
  std::ifstream file(FStderrPath, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

int RunCommand(const std::string& CommandLine) {
  const int status = std::system(CommandLine.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TCommandResult RunCapturing(const std::string& CommandLine) {
  FILE* pipe = popen(CommandLine.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen " + CommandLine);
  std::string output;
  char buffer[4096];
  std::size_t length;
  while ((length = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, length);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}
