#include "close_request.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

#include "diagnostics.h"

namespace {

// The close request's part in the one lifetime story (use_guard.h). Posts come from signal handlers
// and from any thread, also while the process exits, so the pipe and everything here belong to the
// process: never closed, never freed. There is thus no end for a guard to wait for, and a guard
// could not serve here anyway: a signal handler must not take its lock. Plain lock-free atomics
// and a semaphore are trivially destructible, so a post even after the exit's clean-up of static
// objects still reads valid memory and a live descriptor.
std::atomic<int> readEnd{-1};
std::atomic<int> writeEnd{-1};

// Posted by the first signal; the deadline thread waits on it. sem_post is async-signal-safe, and
// a semaphore needs no clean-up, so the thread may still wait on it while the process exits.
sem_t signalled;
std::atomic<bool> deadlineStarted{false};

void OnSignal(int) {
  const int saved = errno;
  TCloseRequest::Post();
  if (!deadlineStarted.exchange(true)) sem_post(&signalled);
  errno = saved;
}

// Sleeps until the first signal, then gives the orderly end its time. A process that ends in order
// never returns from the sleep: its exit ends this thread.
void WatchTheEnd(void (*OnOverdue)()) {
  pthread_setname_np(pthread_self(), "quelt-end");
  while (sem_wait(&signalled) != 0) {
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(TCloseRequest::EndDeadlineMs));
  Diagnose(TDiagnosticKind::End, "the end did not finish within " + std::to_string(TCloseRequest::EndDeadlineMs / 1000) +
           " s of the signal (a display that does not answer?); ending at once");
  if (OnOverdue != nullptr) OnOverdue();
  _exit(EXIT_FAILURE);
}

}  // namespace

void TCloseRequest::Create() {
  if (writeEnd.load() >= 0) return;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  readEnd.store(fds[0]);
  writeEnd.store(fds[1]);
}

std::unique_ptr<TMessageWindow> TCloseRequest::Watch(std::function<void()> OnRequest) {
  auto window = std::make_unique<TMessageWindow>([OnRequest = std::move(OnRequest)] {
    if (Drain()) OnRequest();
  });
  window->AsyncSelectRead(ReadFd());
  return window;
}

void TCloseRequest::Post() {
  const int fd = writeEnd.load();
  if (fd < 0) return;
  const char byte = 'c';
  // A full pipe already holds a pending request, so a failed write loses nothing.
  [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
}

void TCloseRequest::InstallSignalHandlers(void (*OnOverdue)()) {
  sem_init(&signalled, 0, 0);
  // Started before the handlers, so that no signal can come before its watcher exists. Detached:
  // it holds nothing that the process's exit would have to free.
  std::thread(WatchTheEnd, OnOverdue).detach();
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
