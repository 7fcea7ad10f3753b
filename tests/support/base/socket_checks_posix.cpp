#include "socket_checks.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace socket_checks {

int LastError() { return errno; }

void SetLastError(int Error) { errno = Error; }

bool Open(TSocketHandle Handle) { return fcntl(Handle, F_GETFD) != -1; }

bool Inheritable(TSocketHandle Handle) { return (fcntl(Handle, F_GETFD) & FD_CLOEXEC) == 0; }

bool NonBlocking(TSocketHandle Handle) { return (fcntl(Handle, F_GETFL) & O_NONBLOCK) != 0; }

void CloseBehindOwner(TSocketHandle Handle) { close(Handle); }

void ShutdownSend(TSocketHandle Handle) { shutdown(Handle, SHUT_WR); }

void ShutdownBoth(TSocketHandle Handle) { shutdown(Handle, SHUT_RDWR); }

void ResetOnClose(TSocketHandle Handle) {
  const linger reset{1, 0};
  setsockopt(Handle, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

void DefaultBrokenPipeAction() { std::signal(SIGPIPE, SIG_DFL); }

TPair ConnectedPair() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
  return {ends[0], ends[1]};
}

bool OnlyThePeersHoldWinsock() { return !StopSockets(); }

}  // namespace socket_checks
