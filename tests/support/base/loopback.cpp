#include "loopback.h"

#include "loopback_calls.h"

using loopback::calls::Require;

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

TSocketHandle TFd::Release() {
  const TSocketHandle fd = FFd;
  FFd = NoSocket;
  return fd;
}

void TFd::Reset() {
  if (FFd != NoSocket) CloseSocket(FFd);
  FFd = NoSocket;
}

TListener::TListener(bool Listen) : FFd(calls::StreamSocket()) {
  sockaddr_in address = Address(0);
  Require(bind(FFd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
  FPort = LocalPort(FFd.Get());
  if (Listen) this->Listen();
}

void TListener::Listen() { Require(listen(FFd.Get(), 16) == 0, "listen"); }

int FreePort() { return TListener(false).Port(); }

TFd Connect(int Port) {
  TFd fd(calls::StreamSocket());
  sockaddr_in address = Address(Port);
  if (connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return TFd();
  return fd;
}

void SendAll(TSocketHandle Fd, const std::string& Bytes) {
  std::size_t sent = 0;
  while (sent < Bytes.size()) {
    const long n = calls::SendSome(Fd, Bytes.data() + sent, Bytes.size() - sent);
    Require(n > 0, "send");
    sent += static_cast<std::size_t>(n);
  }
}

std::string ReceiveAll(TSocketHandle Fd, std::chrono::milliseconds Limit) {
  std::string received;
  const auto deadline = std::chrono::steady_clock::now() + Limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !Readable(Fd, left)) return received;
    char buffer[4096];
    const auto n = recv(Fd, buffer, sizeof buffer, 0);
    if (n <= 0) return received;
    received.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace loopback

std::uint16_t LocalPort(TSocketHandle Socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  Require(getsockname(Socket, reinterpret_cast<sockaddr*>(&address), &length) == 0, "getsockname");
  return ntohs(address.sin_port);
}
