#pragma once

// The socket calls the system was designed on, over BSD sockets. A thin layer: the same names and
// results, no features of its own.

#include <cerrno>
#include <cstdint>
#include <string>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

using SOCKET = int;
inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;
inline constexpr int SD_RECEIVE = SHUT_RD;
inline constexpr int SD_SEND = SHUT_WR;
inline constexpr int SD_BOTH = SHUT_RDWR;
inline constexpr int WSAEADDRINUSE = EADDRINUSE;
inline constexpr int WSAEBADF = EBADF;
inline constexpr int WSAEWOULDBLOCK = EWOULDBLOCK;

struct WSADATA {
  std::uint16_t wVersion;
  std::uint16_t wHighVersion;
};

// Keeps a start count as Winsock does: every WSAStartup is matched by one WSACleanup, and a clean-up
// with no start left fails (returns SOCKET_ERROR). Thread-safe.
int WSAStartup(std::uint16_t VersionRequested, WSADATA* Data);
int WSACleanup();

// The calling thread's last socket error.
inline int WSAGetLastError() { return errno; }
inline void WSASetLastError(int Error) { errno = Error; }

inline int closesocket(SOCKET S) { return close(S); }

// The thread-safe look-ups in place of gethostbyname and getservbyname, which share static result
// buffers. inet_addr is used as the C library has it: it keeps no state, and it parses the same forms
// as Winsock's (a.b.c.d, a.b.c, a.b and a, each part decimal, octal or hex).

// The first IPv4 address that the name resolves to (getaddrinfo), as the first entry of
// gethostbyname. False when the name does not resolve.
bool LookUpHost(const char* Name, in_addr* Address);

// The port of a service name, in network byte order, for the protocol or for any protocol when
// Protocol is null (getservbyname_r). False when no such service is known.
bool LookUpService(const char* Name, const char* Protocol, std::uint16_t* NetworkPort);
inline int ioctlsocket(SOCKET S, unsigned long Command, unsigned long* Argument) {
  int value = static_cast<int>(*Argument);
  return ioctl(S, Command, &value);
}

inline int WSAPoll(pollfd* Sockets, nfds_t Count, int TimeOut) { return poll(Sockets, Count, TimeOut); }

// Where the two socket libraries differ beyond their names, the same operation in each.

// A socket that the programs started later do not inherit (close-on-exec).
SOCKET OpenSocket(int Family, int Type, int Protocol);
// The next connection of a listening socket, not inherited by started programs either, and
// non-blocking when asked (as Winsock hands a non-blocking listener's mode on).
SOCKET AcceptSocket(SOCKET Listening, sockaddr* Peer, socklen_t* PeerLength, bool NonBlocking);

// What the error of a failed accept, or of a wait for a connection, says of the listening socket.
enum class TAcceptError {
  ConnectionLost,  // the waiting connection failed before it was taken (a reset, a network error)
  Interrupted,     // the call was cut short (a signal)
  Exhausted,       // descriptors, buffers or memory have run out for now
  ListenerFailed,  // the listening socket itself is broken, closed or no listening socket
};
TAcceptError AcceptErrorKind(int Error);
// Whether S is a socket that listens (SO_ACCEPTCONN); false when it is none, or the call fails.
// The calling thread's last error is left as it was.
bool SocketListens(SOCKET S);

// The system's text for a socket error, as an operator reads it; never empty.
std::string SocketErrorText(int Error);

// select on one socket, for any descriptor number (an fd_set holds only numbers below FD_SETSIZE):
// waits up to TimeOut milliseconds (-1: without limit) until one of the conditions asked for (a
// non-null flag) holds, and sets each asked flag. A hang-up or a pending error counts as readable,
// as select has them. Returns select's result: the number of conditions that hold, 0 when the time
// ran out, SOCKET_ERROR on failure (a descriptor that is not open gives WSAEBADF). ErrorPending, when
// given, is set to whether an error (a reset by the peer) waits on the socket once the wait has
// ended with a condition, without taking it; false otherwise.
int SelectSocket(SOCKET S, bool* ReadReady, bool* WriteReady, bool* ExceptFlag, std::int32_t TimeOut,
                 bool* ErrorPending = nullptr);

// Ends every wait on the socket in any thread (select, accept, recv): its connection, or its
// listening, is shut down. The handle stays open for its owner to close.
void WakeSocketWaiters(SOCKET S);

// Ends every wait to receive on the socket in any thread (select, recv), and makes later ones
// return at once: its receiving half is shut down. Receives then give what had arrived, then the
// end of the stream; sending goes on.
void EndSocketReceiving(SOCKET S);

// Peeks until Count bytes are there, the receive time-out passes or the connection ends.
int PeekWaitingFor(SOCKET S, char* Buf, int Count);

// Whether a receive's error says only that its time-out passed (or, on a non-blocking socket, that
// nothing waits): the connection is as it was.
inline bool ReceiveTimedOut(int Error) { return Error == EAGAIN || Error == EWOULDBLOCK; }

// How long a receive waits before it fails; 0 for no limit. The result of setsockopt.
int SetSocketReceiveTimeOut(SOCKET S, std::int32_t Milliseconds);

// Holds back partial segments while On (TCP_CORK), so that lines sent one by one leave in full
// segments, and sends what is held once Off.
void SetSocketCork(SOCKET S, bool On);

// Binds again right after an end despite connections in TIME_WAIT; a live listener on the port
// still makes bind fail.
void AllowRebindAfterEnd(SOCKET S);

// Sends never raise a signal for a peer that has gone: the send fails instead.
inline constexpr int SendFlags = MSG_NOSIGNAL;

// Whether a send's error is the news that an earlier datagram of a connected datagram socket found
// no listener (the system's "port unreachable"): the send that reports it sent nothing.
inline bool EarlierDatagramRefused(int Error) { return Error == ECONNREFUSED; }
