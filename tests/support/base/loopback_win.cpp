#include "loopback.h"

#include <stdexcept>
#include <string>

#include "loopback_calls.h"

namespace {

// Winsock counts its users: the tests' own peers hold one start for the whole process, so that a
// component's WSACleanup never takes the library from under them.
const bool winsockStarted = [] {
  WSADATA data{};
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}();

}  // namespace

namespace loopback {

namespace calls {

void Require(bool Ok, const char* What) {
  if (!Ok) throw std::runtime_error(std::string(What) + ": Winsock error " + std::to_string(WSAGetLastError()));
}

// Of the peer side, so that programs started by the tests do not inherit it either.
SOCKET StreamSocket() {
  Require(winsockStarted, "WSAStartup");
  const SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  Require(s != INVALID_SOCKET, "socket");
  return s;
}

long SendSome(SOCKET Fd, const char* Data, std::size_t Size) { return send(Fd, Data, static_cast<int>(Size), 0); }

}  // namespace calls

bool Readable(SOCKET Fd, std::chrono::milliseconds Limit) {
  WSAPOLLFD entry{Fd, POLLRDNORM, 0};
  return WSAPoll(&entry, 1, static_cast<int>(Limit.count())) == 1;
}

TFd TListener::Accept(std::chrono::milliseconds Limit) {
  if (!Readable(FFd.Get(), Limit)) return TFd();
  const SOCKET accepted = accept(FFd.Get(), nullptr, nullptr);
  // An accepted socket is inheritable whatever its listener was.
  if (accepted != INVALID_SOCKET) SetHandleInformation(reinterpret_cast<HANDLE>(accepted), HANDLE_FLAG_INHERIT, 0);
  return TFd(accepted);
}

int Pending(SOCKET Fd) {
  u_long count = 0;
  calls::Require(ioctlsocket(Fd, FIONREAD, &count) == 0, "ioctlsocket");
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
