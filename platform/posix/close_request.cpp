#include "close_request.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

#include "loop_notifier.h"

namespace {

// A request wakes the watch by one byte written to a pipe. The close request's part in the one
// lifetime story (use_guard.h): posts come from signal handlers and from any thread, also while the
// process exits, so the pipe and everything here belong to the process: never closed, never freed.
// There is thus no end for a guard to wait for, and a guard could not serve here anyway: a signal
// handler must not take its lock. Plain lock-free atomics and a semaphore are trivially
// destructible, so a post even after the exit's clean-up of static objects still reads valid memory
// and a live descriptor.
std::atomic<int> readEnd{-1};
std::atomic<int> writeEnd{-1};

constexpr int EndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The time the first ending signal came (CLOCK_MONOTONIC, the steady clock's, in nanoseconds); the
// deadline thread waits on the semaphore. sem_post and clock_gettime are async-signal-safe, and a
// semaphore needs no clean-up, so the thread may still wait on it while the process exits.
std::atomic<std::int64_t> endAskedAt{0};
sem_t signalled;
static_assert(std::atomic<std::int64_t>::is_always_lock_free, "written in a signal handler");

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Reads all the bytes of the requests posted so far.
void DrainPipe() {
  const int fd = readEnd.load();
  if (fd < 0) return;
  char buffer[64];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

void TCloseRequest::Create() {
  if (writeEnd.load() >= 0) return;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  readEnd.store(fds[0]);
  writeEnd.store(fds[1]);
}

void TCloseRequest::WakeWatch() {
  const int fd = writeEnd.load();
  if (fd < 0) return;
  const char byte = 'c';
  // A full pipe already holds a wake-up, so a failed write loses nothing.
  [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
}

std::unique_ptr<TLoopNotifier> TCloseRequest::Watch(std::function<void()> OnRequest) {
  auto window = std::make_unique<TLoopNotifier>([OnRequest = std::move(OnRequest)] {
    // Emptied before the take: a request marked after the emptying writes its byte after it, which
    // wakes the watch again.
    DrainPipe();
    if (TakePending()) OnRequest();
  });
  window->WatchReadable(readEnd.load());
  // A request marked before the pipe was made has woken no one.
  if (IsPending()) WakeWatch();
  return window;
}

void TCloseRequest::InstallSignalHandlers() {
  // What a signal must do is done once, by the first: one close request and the deadline's start.
  // Those that come after it, until the deadline thread has them ignored, return at once.
  constexpr auto onSignal = [](int) {
    if (!BeginEnd()) return;
    const int saved = errno;
    endAskedAt.store(MonotonicNs());
    Post();
    sem_post(&signalled);
    errno = saved;
  };
  // Sleeps until the first signal, then gives the orderly end its time. It runs with every signal
  // blocked, so no storm of them interrupts its waits.
  constexpr auto watchTheEnd = [] {
    pthread_setname_np(pthread_self(), "quelt-end");
    while (sem_wait(&signalled) != 0) {
    }
    // The end is under way: further requests add nothing. Ignored signals are dropped by the kernel
    // as they are sent, so they wake no thread. The players get every disposition back at their
    // start (start_program.cpp), so none inherits this.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (const int signal : EndingSignals) sigaction(signal, &ignore, nullptr);
    const std::chrono::steady_clock::time_point begun{std::chrono::nanoseconds(endAskedAt.load())};
    EndAtTheDeadline(begun, "the signal (a display that does not answer?)");
  };

  sem_init(&signalled, 0, 0);
  // Started before the handlers, so that no signal can come before its watcher exists, and with
  // every signal blocked, which it keeps: the program's signals are taken by its other threads.
  // Detached: it holds nothing that the process's exit would have to free.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  std::thread(watchTheEnd).detach();
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : EndingSignals) sigaction(signal, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}
