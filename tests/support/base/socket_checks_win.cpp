#include "socket_checks.h"

#include <stdexcept>
#include <string>

#include "loopback.h"

namespace socket_checks {

int LastError() { return WSAGetLastError(); }

void SetLastError(int Error) { WSASetLastError(Error); }

bool Open(SOCKET Handle) {
  int type = 0;
  int length = sizeof type;
  return getsockopt(Handle, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) == 0;
}

bool Inheritable(SOCKET Handle) {
  DWORD flags = 0;
  return GetHandleInformation(reinterpret_cast<HANDLE>(Handle), &flags) && (flags & HANDLE_FLAG_INHERIT) != 0;
}

bool NonBlocking(SOCKET Handle) {
  int type = 0;
  int typeLength = sizeof type;
  getsockopt(Handle, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &typeLength);
  sockaddr_in peer{};
  int length = sizeof peer;
  if (type == SOCK_STREAM && getpeername(Handle, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
    // A blocking connect to a listening loopback port completes at once; a non-blocking one is
    // under way and says so.
    static loopback::TListener listener;
    sockaddr_in address = loopback::Address(listener.Port());
    const int result = connect(Handle, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int error = WSAGetLastError();
    loopback::TFd accepted = listener.Accept(std::chrono::seconds(5));
    return result != 0 && error == WSAEWOULDBLOCK;
  }
  const DWORD shortWait = 1;
  setsockopt(Handle, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&shortWait), sizeof shortWait);
  char byte;
  const int result = recv(Handle, &byte, 1, MSG_PEEK);
  const int error = WSAGetLastError();
  const DWORD noLimit = 0;
  setsockopt(Handle, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&noLimit), sizeof noLimit);
  return result == SOCKET_ERROR && error == WSAEWOULDBLOCK;
}

void CloseBehindOwner(SOCKET Handle) { closesocket(Handle); }

void ShutdownSend(SOCKET Handle) { shutdown(Handle, SD_SEND); }

void ShutdownBoth(SOCKET Handle) { shutdown(Handle, SD_BOTH); }

void ResetOnClose(SOCKET Handle) {
  const linger reset{1, 0};
  setsockopt(Handle, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset), sizeof reset);
}

void DefaultBrokenPipeAction() {}

TPair ConnectedPair() {
  loopback::TListener listener;
  loopback::TFd first = loopback::Connect(listener.Port());
  loopback::TFd second = listener.Accept();
  if (!first.Valid() || !second.Valid()) throw std::runtime_error("no loopback connection for a socket pair");
  return {first.Release(), second.Release()};
}

bool OnlyThePeersHoldWinsock() {
  // The peers' start is the one left when nothing else holds Winsock: after its clean-up a second
  // one fails.
  if (WSACleanup() != 0) return false;
  const bool nothingElse = WSACleanup() == SOCKET_ERROR;
  WSADATA data{};
  WSAStartup(MAKEWORD(2, 2), &data);
  return nothingElse;
}

}  // namespace socket_checks
