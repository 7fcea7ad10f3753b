#include "loopback.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "loopback_calls.h"

namespace loopback {

namespace calls {

void Require(bool Ok, const char* What) {
  if (!Ok) throw std::runtime_error(std::string(What) + ": " + std::strerror(errno));
}

TSocketHandle StreamSocket() {
  const TSocketHandle s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  Require(s >= 0, "socket");
  return s;
}

long SendSome(TSocketHandle Fd, const char* Data, std::size_t Size) { return send(Fd, Data, Size, MSG_NOSIGNAL); }

}  // namespace calls

TFd TListener::Accept(std::chrono::milliseconds Limit) {
  if (!Readable(FFd.Get(), Limit)) return TFd();
  return TFd(accept4(FFd.Get(), nullptr, nullptr, SOCK_CLOEXEC));
}

bool Readable(TSocketHandle Fd, std::chrono::milliseconds Limit) {
  pollfd entry{Fd, POLLIN, 0};
  return poll(&entry, 1, static_cast<int>(Limit.count())) == 1;
}

int Pending(TSocketHandle Fd) {
  int count = 0;
  calls::Require(ioctl(Fd, FIONREAD, &count) == 0, "ioctl");
  return count;
}

bool PeerEnded(TSocketHandle Fd, std::chrono::milliseconds Limit) {
  if (!Readable(Fd, Limit)) return false;
  char byte;
  const ssize_t n = recv(Fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

}  // namespace loopback
