#include "quelt_process.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "proc_lookup.h"

#ifndef QUELT_EXECUTABLE
#error "QUELT_EXECUTABLE must name the built executable"
#endif

namespace fs = std::filesystem;

TStagedFolder::TStagedFolder() {
  // Another quelt on the machine that holds the command port would answer this test in place of its own.
  if (const std::string others = OtherHoldersOf(TTransport::Tcp, 10080); !others.empty())
    throw std::runtime_error("port 10080 is held by " + others +
                             ", which this test did not start; run the tests in a network namespace of their own");
  fs::copy_file(QUELT_EXECUTABLE, Executable());
  fs::create_directory(FPath + "res");
  fs::create_directory(SessionFolder());
  chmod(SessionFolder().c_str(), 0700);
  Write("ext.ini", "");
  Write("bin.ini", "");
}

void TStagedFolder::Write(const std::string& RelativePath, const std::string& Content) const {
  const fs::path path = FPath + RelativePath;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << Content;
}

TQueltProcess::TQueltProcess(const std::string& Executable, const std::string& Display,
                             const std::string& SessionFolder) {
  FStderrPath = Executable + ".stderr." + std::to_string(getpid()) + "." + std::to_string(rand());
  FPid = fork();
  if (FPid == 0) {
    const int err = open(FStderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err, 2);
    if (Display.empty()) unsetenv("DISPLAY");
    else setenv("DISPLAY", Display.c_str(), 1);
    if (SessionFolder.empty()) unsetenv("XDG_RUNTIME_DIR");
    else setenv("XDG_RUNTIME_DIR", SessionFolder.c_str(), 1);
    unsetenv("QT_QPA_PLATFORM");
    execl(Executable.c_str(), Executable.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
}

TQueltProcess::~TQueltProcess() {
  if (Running()) {
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
  }
  unlink(FStderrPath.c_str());
}

std::optional<int> TQueltProcess::WaitForExit(std::chrono::milliseconds TimeOut) {
  WaitUntil([this] { return !Running(); }, TimeOut);
  return FStatus;
}

bool TQueltProcess::Running() {
  if (FStatus) return false;
  int status = 0;
  if (waitpid(FPid, &status, WNOHANG) == FPid) {
    FStatus = status;
    return false;
  }
  return true;
}

void TQueltProcess::Signal(int Number) const { kill(FPid, Number); }

std::string TQueltProcess::Stderr() const {
  std::ifstream file(FStderrPath, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

bool WaitUntil(const std::function<bool()>& Condition, std::chrono::milliseconds TimeOut) {
  const auto deadline = std::chrono::steady_clock::now() + TimeOut;
  while (!Condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return Condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

int RunCommand(const std::string& CommandLine) {
  const int status = std::system(CommandLine.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
