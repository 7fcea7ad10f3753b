#include "sockets.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace {

// The sockets whose waiters were woken. A handle's number can be handed out again once it is
// closed, so a socket made later with the same number is taken out of the set (OpenSocket,
// AcceptSocket); the set is therefore bounded by the numbers alive at once.
std::mutex wokenLock;
std::set<SOCKET> woken;

bool Woken(SOCKET S) {
  const std::lock_guard lock(wokenLock);
  return woken.count(S) != 0;
}

void MarkWoken(SOCKET S) {
  const std::lock_guard lock(wokenLock);
  woken.insert(S);
}

SOCKET Fresh(SOCKET S) {
  if (S != INVALID_SOCKET) {
    const std::lock_guard lock(wokenLock);
    woken.erase(S);
  }
  return S;
}

// Nothing in Winsock wakes a select in another thread: a shutdown does not, and a close would let
// the number be reused while the waiter still holds it. A wait without a near limit is therefore
// made of slices this long, between which the waiter looks whether it was woken; an idle wait
// costs a few wake-ups a second, and an end reaches every waiter within a slice.
constexpr std::int32_t WaitSliceMs = 50;

}  // namespace

bool StartSockets() {
  WSADATA data;
  return WSAStartup(0x0101, &data) == 0;
}

bool StopSockets() { return WSACleanup() == 0; }

int LastSocketError() { return WSAGetLastError(); }

void SetLastSocketError(int Error) { WSASetLastError(Error); }

int CloseSocket(TSocketHandle S) { return closesocket(S); }

int SetSocketNonBlocking(TSocketHandle S, bool On) {
  u_long mode = On ? 1 : 0;
  return ioctlsocket(S, FIONBIO, &mode);
}

bool LookUpService(const char* Name, const char* Protocol, std::uint16_t* NetworkPort) {
  // Winsock's getservbyname keeps its result per thread, so it is safe to call from any thread.
  const servent* found = getservbyname(Name, Protocol);
  if (found == nullptr) return false;
  *NetworkPort = static_cast<std::uint16_t>(found->s_port);
  return true;
}

SOCKET OpenSocket(int Family, int Type, int Protocol) {
  // Overlapped, as socket() makes them: the receive time-out applies only to such sockets.
  return Fresh(WSASocketW(Family, Type, Protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
}

SOCKET AcceptSocket(SOCKET Listening, sockaddr* Peer, socklen_t* PeerLength, bool NonBlocking) {
  // Several workers may go for one waiting connection, and the one that comes second waits in its
  // accept for the next. Nothing wakes a blocking accept (neither a shutdown nor a change of mode),
  // so the listener is non-blocking and the wait is SelectSocket's, which WakeSocketWaiters ends.
  u_long listenerNonBlocking = 1;
  ioctlsocket(Listening, FIONBIO, &listenerNonBlocking);
  for (;;) {
    const int length = PeerLength != nullptr ? *PeerLength : 0;
    const SOCKET accepted = accept(Listening, Peer, PeerLength);
    if (accepted != INVALID_SOCKET) {
      // It takes its listener's mode, and it is made inheritable whatever its listener was;
      // started programs must not get it.
      u_long mode = NonBlocking ? 1 : 0;
      ioctlsocket(accepted, FIONBIO, &mode);
      SetHandleInformation(reinterpret_cast<HANDLE>(accepted), HANDLE_FLAG_INHERIT, 0);
      return Fresh(accepted);
    }
    if (WSAGetLastError() != WSAEWOULDBLOCK) return INVALID_SOCKET;
    if (PeerLength != nullptr) *PeerLength = length;
    if (NonBlocking) return INVALID_SOCKET;
    bool readable = false;
    if (Woken(Listening) || SelectSocket(Listening, &readable, nullptr, nullptr, -1) == SOCKET_ERROR || Woken(Listening)) {
      // As an accept that its listener's end interrupted.
      WSASetLastError(WSAEINTR);
      return INVALID_SOCKET;
    }
  }
}

TAcceptError AcceptErrorKind(int Error) {
  switch (Error) {
    case WSAECONNRESET:  // reset by its peer before it was accepted
    case WSAENOTCONN:    // the same, as wine tells it
    case WSAECONNABORTED:
    case WSAENETRESET:
    case WSAETIMEDOUT:
    case WSAENETDOWN:
    case WSAENETUNREACH:
    case WSAEHOSTDOWN:
    case WSAEHOSTUNREACH:
      return TAcceptError::ConnectionLost;
    case WSAEINTR:
    case WSAEINPROGRESS:
      return TAcceptError::Interrupted;
    case WSAEMFILE:
    case WSAENOBUFS:
    case WSA_NOT_ENOUGH_MEMORY:
      return TAcceptError::Exhausted;
    default:
      return TAcceptError::ListenerFailed;
  }
}

bool SocketListens(SOCKET S) {
  const int saved = WSAGetLastError();
  BOOL listens = FALSE;
  int length = sizeof listens;
  const bool known = getsockopt(S, SOL_SOCKET, SO_ACCEPTCONN, reinterpret_cast<char*>(&listens), &length) == 0;
  WSASetLastError(saved);
  return known && listens != FALSE;
}

std::string SocketErrorText(int Error) {
  char text[512];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(Error), 0, text, sizeof text, nullptr);
  // The system's texts end with a full stop and CR LF.
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.' || text[length - 1] == ' '))
    --length;
  if (length == 0) return "error " + std::to_string(Error);
  return std::string(text, length);
}

int SelectSocket(SOCKET S, bool* ReadReady, bool* WriteReady, bool* ExceptFlag, std::int32_t TimeOut, bool* ErrorPending) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(TimeOut, 0));
  if (ErrorPending != nullptr) *ErrorPending = false;
  for (;;) {
    if (Woken(S)) {
      int ready = 0;
      for (bool* flag : {ReadReady, WriteReady}) {
        if (flag != nullptr) ready += (*flag = true) ? 1 : 0;
      }
      if (ExceptFlag != nullptr) *ExceptFlag = false;
      return ready;
    }
    std::int32_t slice = WaitSliceMs;
    if (TimeOut >= 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      slice = static_cast<std::int32_t>(std::clamp<long long>(left, 0, WaitSliceMs));
    }
    fd_set readSet, writeSet, exceptSet;
    FD_ZERO(&readSet);
    FD_ZERO(&writeSet);
    FD_ZERO(&exceptSet);
    if (ReadReady != nullptr) FD_SET(S, &readSet);
    if (WriteReady != nullptr) FD_SET(S, &writeSet);
    if (ExceptFlag != nullptr) FD_SET(S, &exceptSet);
    timeval limit{slice / 1000, slice % 1000 * 1000};
    const bool any = ReadReady != nullptr || WriteReady != nullptr || ExceptFlag != nullptr;
    int ready = 0;
    if (any) {
      ready = select(0, &readSet, &writeSet, &exceptSet, &limit);
    } else {
      // select with no socket at all fails on Windows; a wait for nothing only waits out its time.
      std::this_thread::sleep_for(std::chrono::milliseconds(slice));
    }
    const bool failed = ready == SOCKET_ERROR;
    if (ReadReady != nullptr) *ReadReady = !failed && FD_ISSET(S, &readSet);
    if (WriteReady != nullptr) *WriteReady = !failed && FD_ISSET(S, &writeSet);
    if (ExceptFlag != nullptr) *ExceptFlag = !failed && FD_ISSET(S, &exceptSet);
    if (ready != 0) {
      // select has no set for a pending error; a poll that does not wait asks for it.
      if (ErrorPending != nullptr && !failed) {
        WSAPOLLFD entry{S, POLLRDNORM, 0};
        *ErrorPending = WSAPoll(&entry, 1, 0) == 1 && (entry.revents & POLLERR) != 0;
      }
      return ready;
    }
    if (TimeOut >= 0 && std::chrono::steady_clock::now() >= deadline) return 0;
  }
}

bool SocketReadableNow(SOCKET S) {
  WSAPOLLFD pending{S, POLLIN, 0};
  return WSAPoll(&pending, 1, 0) == 1 && (pending.revents & POLLIN) != 0;
}

void WakeSocketWaiters(SOCKET S) {
  MarkWoken(S);
  u_long nonBlocking = 1;
  ioctlsocket(S, FIONBIO, &nonBlocking);
  shutdown(S, SD_BOTH);
}

void EndSocketReceiving(SOCKET S) {
  MarkWoken(S);
  shutdown(S, SD_RECEIVE);
}

int PeekWaitingFor(SOCKET S, char* Buf, int Count) {
  // Winsock refuses MSG_WAITALL together with MSG_PEEK, so the peek is repeated until enough has
  // arrived, within the receive time-out (the one the connection set, as a blocking receive would
  // wait it out) and in slices short beside it.
  DWORD timeOut = 0;
  int length = sizeof timeOut;
  getsockopt(S, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&timeOut), &length);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeOut);
  for (;;) {
    const int peeked = recv(S, Buf, Count, MSG_PEEK);
    if (peeked <= 0 || peeked >= Count) return peeked;
    if (timeOut != 0 && std::chrono::steady_clock::now() >= deadline) return peeked;
    if (Woken(S)) return peeked;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool ReceiveTimedOut(int Error) { return Error == WSAETIMEDOUT || Error == WSAEWOULDBLOCK; }

int SetSocketReceiveTimeOut(SOCKET S, std::int32_t Milliseconds) {
  const DWORD limit = static_cast<DWORD>(Milliseconds);
  return setsockopt(S, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
}

void AllowRebindAfterEnd(SOCKET S) {
  const BOOL on = TRUE;
  setsockopt(S, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
}

void SetSocketCork(SOCKET, bool) {}

// Winsock names it a reset; wine passes on its host's refusal.
bool EarlierDatagramRefused(int Error) { return Error == WSAECONNRESET || Error == WSAECONNREFUSED; }
