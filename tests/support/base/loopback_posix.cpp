#include "loopback.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void Require(bool Ok, const char* What) {
  if (!Ok) throw std::runtime_error(std::string(What) + ": " + std::strerror(errno));
}

}  // namespace

namespace loopback {

sockaddr_in Address(int Port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(Port));
  return address;
}

TFd& TFd::operator=(TFd&& Other) noexcept {
  if (this != &Other) {
    Reset();
    FFd = Other.Release();
  }
  return *this;
}

TFd::~TFd() { Reset(); }

SOCKET TFd::Release() {
  const SOCKET fd = FFd;
  FFd = -1;
  return fd;
}

void TFd::Reset() {
  if (FFd >= 0) close(FFd);
  FFd = -1;
}

TListener::TListener(bool Listen) : FFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  Require(FFd.Get() >= 0, "socket");
  sockaddr_in address = Address(0);
  Require(bind(FFd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
  FPort = LocalPort(FFd.Get());
  if (Listen) this->Listen();
}

void TListener::Listen() { Require(listen(FFd.Get(), 16) == 0, "listen"); }

TFd TListener::Accept(std::chrono::milliseconds Limit) {
  pollfd entry{FFd.Get(), POLLIN, 0};
  if (poll(&entry, 1, static_cast<int>(Limit.count())) != 1) return TFd();
  return TFd(accept4(FFd.Get(), nullptr, nullptr, SOCK_CLOEXEC));
}

bool Readable(SOCKET Fd, std::chrono::milliseconds Limit) {
  pollfd entry{Fd, POLLIN, 0};
  return poll(&entry, 1, static_cast<int>(Limit.count())) == 1;
}

int FreePort() { return TListener(false).Port(); }

TFd Connect(int Port) {
  TFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  Require(fd.Get() >= 0, "socket");
  sockaddr_in address = Address(Port);
  if (connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return TFd();
  return fd;
}

void SendAll(SOCKET Fd, const std::string& Bytes) {
  std::size_t sent = 0;
  while (sent < Bytes.size()) {
    const ssize_t n = send(Fd, Bytes.data() + sent, Bytes.size() - sent, MSG_NOSIGNAL);
    Require(n > 0, "send");
    sent += static_cast<std::size_t>(n);
  }
}

std::string ReceiveAll(SOCKET Fd, std::chrono::milliseconds Limit) {
  std::string received;
  const auto deadline = std::chrono::steady_clock::now() + Limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd entry{Fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) != 1) return received;
    char buffer[4096];
    const ssize_t n = recv(Fd, buffer, sizeof buffer, 0);
    if (n <= 0) return received;
    received.append(buffer, static_cast<std::size_t>(n));
  }
}

int Pending(SOCKET Fd) {
  int count = 0;
  Require(ioctl(Fd, FIONREAD, &count) == 0, "ioctl");
  return count;
}

bool PeerEnded(SOCKET Fd, std::chrono::milliseconds Limit) {
  pollfd entry{Fd, POLLIN, 0};
  if (poll(&entry, 1, static_cast<int>(Limit.count())) != 1) return false;
  char byte;
  const ssize_t n = recv(Fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

}  // namespace loopback

std::uint16_t LocalPort(SOCKET Socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  Require(getsockname(Socket, reinterpret_cast<sockaddr*>(&address), &length) == 0, "getsockname");
  return ntohs(address.sin_port);
}
