#include "close_request.h"

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Plain atomics: trivially destructible, so a late post during process exit reads valid memory.
std::atomic<int> readEnd{-1};
std::atomic<int> writeEnd{-1};

void OnSignal(int) {
  const int saved = errno;
  TCloseRequest::Post();
  errno = saved;
}

}  // namespace

void TCloseRequest::Create() {
  if (writeEnd.load() >= 0) return;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  readEnd.store(fds[0]);
  writeEnd.store(fds[1]);
}

void TCloseRequest::Post() {
  const int fd = writeEnd.load();
  if (fd < 0) return;
  const char byte = 'c';
  // A full pipe already holds a pending request, so a failed write loses nothing.
  [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
}

void TCloseRequest::InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

int TCloseRequest::ReadFd() { return readEnd.load(); }

bool TCloseRequest::Drain() {
  const int fd = readEnd.load();
  if (fd < 0) return false;
  bool any = false;
  char buffer[64];
  while (read(fd, buffer, sizeof buffer) > 0) any = true;
  return any;
}
