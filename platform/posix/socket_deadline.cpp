#include "socket_deadline.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The one thread that shuts sockets down at their deadlines, and the deadlines it watches.
class TDeadlineWatcher {
public:
  TDeadlineWatcher() : FThread(&TDeadlineWatcher::Watch, this) {
    pthread_setname_np(FThread.native_handle(), "x11 deadlines");
  }
  // At the end of the program: sets the flag under the lock, wakes the thread and waits for it.
  ~TDeadlineWatcher() {
    {
      const std::lock_guard<std::mutex> lock(FMutex);
      FStopping = true;
    }
    FWake.notify_one();
    FThread.join();
  }
  TDeadlineWatcher(const TDeadlineWatcher&) = delete;
  TDeadlineWatcher& operator=(const TDeadlineWatcher&) = delete;

  std::list<TSocketDeadline::TEntry>::iterator Add(int Socket, Clock::time_point Deadline) {
    std::unique_lock<std::mutex> lock(FMutex);
    const auto entry = FEntries.insert(FEntries.end(), {Socket, Deadline, false});
    // The thread sleeps until the earliest deadline it knows; it need not wake for a later one.
    const bool earlier = Deadline < FWakeAt;
    lock.unlock();
    if (earlier) FWake.notify_one();
    return entry;
  }

  // After it returns the thread no longer touches the entry's socket: it shuts down only under the lock.
  void Remove(std::list<TSocketDeadline::TEntry>::iterator Entry) {
    const std::lock_guard<std::mutex> lock(FMutex);
    FEntries.erase(Entry);
  }

private:
  void Watch() {
    // The program's signals are taken by its other threads.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock<std::mutex> lock(FMutex);
    while (!FStopping) {
      const Clock::time_point now = Clock::now();
      FWakeAt = Clock::time_point::max();
      for (TSocketDeadline::TEntry& entry : FEntries) {
        if (entry.Passed) continue;
        if (entry.Deadline <= now) {
          // Only the receiving side: a send to the peer after this must not raise SIGPIPE. The
          // result is dropped on purpose; a socket already ended by its peer has nothing to wake.
          shutdown(entry.Socket, SHUT_RD);
          entry.Passed = true;
        } else if (entry.Deadline < FWakeAt) {
          FWakeAt = entry.Deadline;
        }
      }
      // Woken early by Add or the end, or spuriously: the loop looks at every deadline again.
      if (FWakeAt == Clock::time_point::max()) FWake.wait(lock);
      else FWake.wait_until(lock, FWakeAt);
    }
  }

  std::mutex FMutex;
  std::condition_variable FWake;
  std::list<TSocketDeadline::TEntry> FEntries;      // guarded by FMutex
  Clock::time_point FWakeAt = Clock::time_point::min();  // guarded by FMutex; when the thread wakes next
  bool FStopping = false;                           // guarded by FMutex
  std::thread FThread;                              // last: starts once the rest is made
};

TDeadlineWatcher& Watcher() {
  static TDeadlineWatcher watcher;
  return watcher;
}

}  // namespace

TSocketDeadline::TSocketDeadline(int Socket, Clock::time_point Deadline) {
  const int copy = fcntl(Socket, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) throw std::system_error(errno, std::generic_category(), "fcntl(F_DUPFD_CLOEXEC)");
  try {
    FEntry = Watcher().Add(copy, Deadline);
  } catch (...) {
    close(copy);
    throw;
  }
}

TSocketDeadline::~TSocketDeadline() {
  const int copy = FEntry->Socket;
  Watcher().Remove(FEntry);
  close(copy);
}
