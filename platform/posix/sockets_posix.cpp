#include "sockets.h"

#include <atomic>
#include <system_error>
#include <vector>

#include <sys/ioctl.h>

namespace {
// Nothing to start on Linux; the count keeps the contract's pairing of starts and stops.
std::atomic<int> startCount{0};
}  // namespace

bool StartSockets() {
  startCount.fetch_add(1);
  return true;
}

bool StopSockets() {
  int count = startCount.load();
  while (count > 0 && !startCount.compare_exchange_weak(count, count - 1)) {
  }
  if (count > 0) return true;
  errno = EINVAL;
  return false;
}

int LastSocketError() { return errno; }

void SetLastSocketError(int Error) { errno = Error; }

int CloseSocket(TSocketHandle S) { return close(S); }

int SetSocketNonBlocking(TSocketHandle S, bool On) {
  int value = On ? 1 : 0;
  return ioctl(S, FIONBIO, &value);
}

bool LookUpService(const char* Name, const char* Protocol, std::uint16_t* NetworkPort) {
  servent entry{};
  servent* found = nullptr;
  std::vector<char> buffer(1024);
  while (getservbyname_r(Name, Protocol, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
    buffer.resize(buffer.size() * 2);
  if (found == nullptr) return false;
  *NetworkPort = static_cast<std::uint16_t>(found->s_port);
  return true;
}

TSocketHandle OpenSocket(int Family, int Type, int Protocol) { return socket(Family, Type | SOCK_CLOEXEC, Protocol); }

TSocketHandle AcceptSocket(TSocketHandle Listening, sockaddr* Peer, socklen_t* PeerLength, bool NonBlocking) {
  return accept4(Listening, Peer, PeerLength, SOCK_CLOEXEC | (NonBlocking ? SOCK_NONBLOCK : 0));
}

TAcceptError AcceptErrorKind(int Error) {
  switch (Error) {
    // accept hands on the network errors that a waiting connection met, besides its abort.
    case ECONNABORTED:
    case ECONNRESET:
    case EPROTO:
    case EPERM:  // a firewall rule refused the connection
    case ETIMEDOUT:
    case ENETDOWN:
    case ENETUNREACH:
    case ENONET:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENOPROTOOPT:
    case EOPNOTSUPP:
      return TAcceptError::ConnectionLost;
    case EINTR:
      return TAcceptError::Interrupted;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      return TAcceptError::Exhausted;
    default:
      return TAcceptError::ListenerFailed;
  }
}

bool SocketListens(TSocketHandle S) {
  const int saved = errno;
  int listens = 0;
  socklen_t length = sizeof listens;
  const bool known = getsockopt(S, SOL_SOCKET, SO_ACCEPTCONN, &listens, &length) == 0;
  errno = saved;
  return known && listens != 0;
}

std::string SocketErrorText(int Error) { return std::generic_category().message(Error); }

int SelectSocket(TSocketHandle S, bool* ReadReady, bool* WriteReady, bool* ExceptFlag, std::int32_t TimeOut, bool* ErrorPending) {
  pollfd entry{S, 0, 0};
  if (ReadReady != nullptr) entry.events |= POLLIN;
  if (WriteReady != nullptr) entry.events |= POLLOUT;
  if (ExceptFlag != nullptr) entry.events |= POLLPRI;
  const int limit = TimeOut < 0 ? -1 : TimeOut;
  // With no condition asked for, select only waits out its time; poll would still report a hang-up.
  int ready = entry.events != 0 ? poll(&entry, 1, limit) : poll(nullptr, 0, limit);
  if (ready > 0 && (entry.revents & POLLNVAL) != 0) {
    errno = EBADF;
    ready = SocketCallFailed;
  }
  const bool failed = ready <= 0;
  if (ReadReady != nullptr) *ReadReady = !failed && (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  if (WriteReady != nullptr) *WriteReady = !failed && (entry.revents & (POLLOUT | POLLERR)) != 0;
  if (ExceptFlag != nullptr) *ExceptFlag = !failed && (entry.revents & POLLPRI) != 0;
  // poll reports a pending error whatever was asked for: the same wait tells it.
  if (ErrorPending != nullptr) *ErrorPending = !failed && (entry.revents & POLLERR) != 0;
  return ready;
}

bool SocketReadableNow(TSocketHandle S) {
  pollfd pending{S, POLLIN, 0};
  return poll(&pending, 1, 0) == 1 && (pending.revents & POLLIN) != 0;
}

void WakeSocketWaiters(TSocketHandle S) { shutdown(S, SHUT_RDWR); }

void EndSocketReceiving(TSocketHandle S) { shutdown(S, SHUT_RD); }

int PeekWaitingFor(TSocketHandle S, char* Buf, int Count) {
  return static_cast<int>(recv(S, Buf, static_cast<std::size_t>(Count), MSG_PEEK | MSG_WAITALL));
}

int SetSocketReceiveTimeOut(TSocketHandle S, std::int32_t Milliseconds) {
  const timeval limit{Milliseconds / 1000, Milliseconds % 1000 * 1000};
  return setsockopt(S, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

bool ReceiveTimedOut(int Error) { return Error == EAGAIN || Error == EWOULDBLOCK; }

void SetSocketCork(TSocketHandle S, bool On) {
  const int value = On ? 1 : 0;
  setsockopt(S, IPPROTO_TCP, TCP_CORK, &value, sizeof value);
}

void AllowRebindAfterEnd(TSocketHandle S) {
  const int on = 1;
  setsockopt(S, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

bool EarlierDatagramRefused(int Error) { return Error == ECONNREFUSED; }
