#pragma once

// The socket facility: BSD sockets on Linux, Winsock 2 on Windows. The calls both systems have
// (bind, connect, listen, send, recv, sendto, recvfrom, shutdown, getsockopt, setsockopt, the address
// conversions) are made as they are; this header names the handle and the errors, and states the
// operations whose form differs between the systems. Any thread, unless an operation says otherwise.

#include <cerrno>
#include <cstdint>
#include <string>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>

using TSocketHandle = SOCKET;
inline constexpr TSocketHandle NoSocket = INVALID_SOCKET;
inline constexpr int ShutSend = SD_SEND;
inline constexpr int ShutBoth = SD_BOTH;
inline constexpr int SocketAddressInUse = WSAEADDRINUSE;
inline constexpr int SocketWouldBlock = WSAEWOULDBLOCK;
// Winsock never raises a signal for a send to a peer that has gone.
inline constexpr int SendFlags = 0;
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using TSocketHandle = int;
inline constexpr TSocketHandle NoSocket = -1;
inline constexpr int ShutSend = SHUT_WR;
inline constexpr int ShutBoth = SHUT_RDWR;
inline constexpr int SocketAddressInUse = EADDRINUSE;
inline constexpr int SocketWouldBlock = EWOULDBLOCK;
// A send to a peer that has gone fails instead of raising SIGPIPE.
inline constexpr int SendFlags = MSG_NOSIGNAL;
#endif

// What a failed socket call returns (a handle call returns NoSocket).
inline constexpr int SocketCallFailed = -1;

// The socket library's start count: each StartSockets is matched by one StopSockets, and a stop
// with no start left fails (false). Windows: WSAStartup (version 1.1) and WSACleanup; Linux has
// nothing to start and only counts.
bool StartSockets();
bool StopSockets();

// The calling thread's last socket error, and setting it (errno on Linux).
int LastSocketError();
void SetLastSocketError(int Error);

// Closes the handle; 0, or SocketCallFailed.
int CloseSocket(TSocketHandle S);

// Calls on the socket return at once instead of waiting (On), or wait again; 0, or SocketCallFailed.
int SetSocketNonBlocking(TSocketHandle S, bool On);

// The first IPv4 address that the name resolves to (getaddrinfo, thread-safe where gethostbyname
// shares one result). False when the name does not resolve. inet_addr is thread-safe as it is: it
// keeps no state, and both systems parse the same forms (a.b.c.d, a.b.c, a.b and a, each part
// decimal, octal or hex).
bool LookUpHost(const char* Name, in_addr* Address);

// The port of a service name, in network byte order, for the protocol or for any protocol when
// Protocol is null. False when no such service is known.
bool LookUpService(const char* Name, const char* Protocol, std::uint16_t* NetworkPort);

// A socket that the programs started later do not inherit.
TSocketHandle OpenSocket(int Family, int Type, int Protocol);
// The next connection of a listening socket, not inherited by started programs either, and
// non-blocking when asked (as Winsock hands a non-blocking listener's mode on).
TSocketHandle AcceptSocket(TSocketHandle Listening, sockaddr* Peer, socklen_t* PeerLength, bool NonBlocking);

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
bool SocketListens(TSocketHandle S);

// The system's text for a socket error, as an operator reads it; never empty.
std::string SocketErrorText(int Error);

// select on one socket, for any handle (Linux: also a descriptor number beyond FD_SETSIZE): waits
// up to TimeOut milliseconds (-1: without limit) until one of the conditions asked for (a non-null
// flag) holds, and sets each asked flag. A hang-up or a pending error counts as readable; a socket
// whose waiters were woken (WakeSocketWaiters) as readable and writable. Returns the number of
// conditions that hold, 0 when the time ran out, SocketCallFailed on failure (Linux: a descriptor
// that is not open gives EBADF). ErrorPending, when given, is set to whether an error (a reset by
// the peer) waits on the socket once the wait has ended with a condition, without taking it; false
// otherwise.
int SelectSocket(TSocketHandle S, bool* ReadReady, bool* WriteReady, bool* ExceptFlag, std::int32_t TimeOut,
                 bool* ErrorPending = nullptr);

// Whether S can be read now, without waiting (a listening socket: a connection waits).
bool SocketReadableNow(TSocketHandle S);

// Ends every wait on the socket in any thread (SelectSocket, and the receives and accepts that
// follow it): the socket is shut down (Windows: and made non-blocking). The handle stays open for
// its owner to close.
void WakeSocketWaiters(TSocketHandle S);

// Ends every wait to receive on the socket in any thread (SelectSocket, the peeks that wait), and
// makes later ones return at once: its receiving half is shut down. Linux: receives then give what
// had arrived, then the end of the stream. Windows: within a wait slice; receives then fail, and
// bytes that still arrive reset the connection. Sending goes on.
void EndSocketReceiving(TSocketHandle S);

// Peeks until Count bytes are there, the receive time-out passes or the connection ends. Windows
// tells a peer's end only once no data waits, so there, while fewer than Count bytes wait, only the
// receive time-out ends the wait (a socket without one waits for more for good).
int PeekWaitingFor(TSocketHandle S, char* Buf, int Count);

// Whether a receive's error says only that its time-out passed (or, on a non-blocking socket, that
// nothing waits): the connection is as it was.
bool ReceiveTimedOut(int Error);

// How long a receive waits before it fails; 0 for no limit. The result of setsockopt.
int SetSocketReceiveTimeOut(TSocketHandle S, std::int32_t Milliseconds);

// Holds back partial segments while On, so that lines sent one by one leave in full segments, and
// sends what is held once Off. Windows has no such hold, and there the lines leave as the stack's
// own coalescing (Nagle) makes them.
void SetSocketCork(TSocketHandle S, bool On);

// Linux: binds again right after an end despite connections in TIME_WAIT (a live listener on the
// port still makes bind fail). Windows, which rebinds after an end by itself: no other socket may
// take the port over while it listens, not even one that asks for the address's reuse.
void AllowRebindAfterEnd(TSocketHandle S);

// Whether a send's error is the news that an earlier datagram of a connected datagram socket found
// no listener (the system's "port unreachable"): the send that reports it sent nothing.
bool EarlierDatagramRefused(int Error);
