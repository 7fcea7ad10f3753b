#include "socket_deadline.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int Duplicate(int Socket) {
  const int copy = fcntl(Socket, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) throw std::system_error(errno, std::generic_category(), "fcntl(F_DUPFD_CLOEXEC)");
  return copy;
}

}  // namespace

TSocketDeadline::TSocketDeadline(int Socket, std::chrono::steady_clock::time_point Deadline)
    : FSocket(Duplicate(Socket)), FDeadline(Deadline) {
  try {
    FThread = std::thread(&TSocketDeadline::Watch, this);
  } catch (...) {
    close(FSocket);
    throw;
  }
  pthread_setname_np(FThread.native_handle(), "socket deadline");
}

TSocketDeadline::~TSocketDeadline() {
  {
    const std::lock_guard<std::mutex> lock(FMutex);
    FStopping = true;
  }
  FWake.notify_one();
  FThread.join();
  close(FSocket);
}

void TSocketDeadline::Watch() {
  std::unique_lock<std::mutex> lock(FMutex);
  // The predicate is checked again after every wake-up, spurious ones included.
  if (FWake.wait_until(lock, FDeadline, [this] { return FStopping; })) return;
  // Only the receiving side: a send to the peer after this must not raise SIGPIPE. The result is
  // dropped on purpose; a socket already ended by its peer has nothing left to wake.
  shutdown(FSocket, SHUT_RD);
}
