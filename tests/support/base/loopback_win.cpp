#include "loopback.h"

#include <stdexcept>
#include <string>

namespace {

void Require(bool Ok, const char* What) {
  if (!Ok) throw std::runtime_error(std::string(What) + ": Winsock error " + std::to_string(WSAGetLastError()));
}

// Winsock counts its users: the tests' own peers hold one start for the whole process, so that a
// component's WSACleanup never takes the library from under them.
const bool winsockStarted = [] {
  WSADATA data{};
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}();

// A socket of the peer side that programs started by the tests do not inherit either.
SOCKET PlainSocket(int Type) {
  Require(winsockStarted, "WSAStartup");
  const SOCKET s = WSASocketW(AF_INET, Type, 0, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  Require(s != INVALID_SOCKET, "socket");
  return s;
}

}  // namespace

namespace loopback {

bool Readable(SOCKET Fd, std::chrono::milliseconds Limit) {
  WSAPOLLFD entry{Fd, POLLRDNORM, 0};
  return WSAPoll(&entry, 1, static_cast<int>(Limit.count())) == 1;
}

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
  FFd = INVALID_SOCKET;
  return fd;
}

void TFd::Reset() {
  if (FFd != INVALID_SOCKET) closesocket(FFd);
  FFd = INVALID_SOCKET;
}

TListener::TListener(bool Listen) : FFd(PlainSocket(SOCK_STREAM)) {
  sockaddr_in address = Address(0);
  Require(bind(FFd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
  FPort = LocalPort(FFd.Get());
  if (Listen) this->Listen();
}

void TListener::Listen() { Require(listen(FFd.Get(), 16) == 0, "listen"); }

TFd TListener::Accept(std::chrono::milliseconds Limit) {
  if (!Readable(FFd.Get(), Limit)) return TFd();
  const SOCKET accepted = accept(FFd.Get(), nullptr, nullptr);
  // An accepted socket is inheritable whatever its listener was.
  if (accepted != INVALID_SOCKET) SetHandleInformation(reinterpret_cast<HANDLE>(accepted), HANDLE_FLAG_INHERIT, 0);
  return TFd(accepted);
}

int FreePort() { return TListener(false).Port(); }

TFd Connect(int Port) {
  TFd fd(PlainSocket(SOCK_STREAM));
  sockaddr_in address = Address(Port);
  if (connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return TFd();
  return fd;
}

void SendAll(SOCKET Fd, const std::string& Bytes) {
  std::size_t sent = 0;
  while (sent < Bytes.size()) {
    const int n = send(Fd, Bytes.data() + sent, static_cast<int>(Bytes.size() - sent), 0);
    Require(n > 0, "send");
    sent += static_cast<std::size_t>(n);
  }
}

std::string ReceiveAll(SOCKET Fd, std::chrono::milliseconds Limit) {
  std::string received;
  const auto deadline = std::chrono::steady_clock::now() + Limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !Readable(Fd, left)) return received;
    char buffer[4096];
    const int n = recv(Fd, buffer, sizeof buffer, 0);
    if (n <= 0) return received;
    received.append(buffer, static_cast<std::size_t>(n));
  }
}

int Pending(SOCKET Fd) {
  u_long count = 0;
  Require(ioctlsocket(Fd, FIONREAD, &count) == 0, "ioctlsocket");
  return static_cast<int>(count);
}

bool PeerEnded(SOCKET Fd, std::chrono::milliseconds Limit) {
  if (!Readable(Fd, Limit)) return false;
  // A peek that would wait says nothing of an end; the socket is asked without waiting.
  u_long nonBlocking = 1;
  ioctlsocket(Fd, FIONBIO, &nonBlocking);
  char byte;
  const int n = recv(Fd, &byte, 1, MSG_PEEK);
  const int error = WSAGetLastError();
  u_long blocking = 0;
  ioctlsocket(Fd, FIONBIO, &blocking);
  return n == 0 || (n < 0 && (error == WSAECONNRESET || error == WSAECONNABORTED));
}

}  // namespace loopback

std::uint16_t LocalPort(SOCKET Socket) {
  sockaddr_in address{};
  int length = sizeof address;
  Require(getsockname(Socket, reinterpret_cast<sockaddr*>(&address), &length) == 0, "getsockname");
  return ntohs(address.sin_port);
}
