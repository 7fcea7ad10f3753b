#pragma once

// Winsock 2, as the system was designed on it (the names are the real ones), with the few
// operations whose POSIX stand-ins take a different form written out here in Winsock's.

#include <cstdint>
#include <string>

#include <winsock2.h>
#include <ws2tcpip.h>

// The thread-safe look-ups in place of gethostbyname and getservbyname, as the POSIX part has them.

// The first IPv4 address that the name resolves to (getaddrinfo). False when it does not resolve.
bool LookUpHost(const char* Name, in_addr* Address);

// The port of a service name, in network byte order, for the protocol or for any protocol when
// Protocol is null. False when no such service is known.
bool LookUpService(const char* Name, const char* Protocol, std::uint16_t* NetworkPort);

// A socket that the programs started later do not inherit.
SOCKET OpenSocket(int Family, int Type, int Protocol);
// The next connection of a listening socket, not inherited by started programs either, and
// non-blocking when asked (Winsock hands a non-blocking listener's mode on by itself).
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

// select on one socket: waits up to TimeOut milliseconds (-1: without limit) until one of the
// conditions asked for (a non-null flag) holds, and sets each asked flag. A socket whose waiters
// were woken (WakeSocketWaiters) counts as readable and writable, as a hang-up does. Returns
// select's result: the number of conditions that hold, 0 when the time ran out, SOCKET_ERROR on
// failure. ErrorPending, when given, is set to whether an error (a reset by the peer) waits on the
// socket once the wait has ended with a condition, without taking it; false otherwise.
int SelectSocket(SOCKET S, bool* ReadReady, bool* WriteReady, bool* ExceptFlag, std::int32_t TimeOut,
                 bool* ErrorPending = nullptr);

// Ends every wait on the socket in any thread (SelectSocket, and the receives and accepts that
// follow it): the socket is shut down and made non-blocking. The handle stays open for its owner
// to close.
void WakeSocketWaiters(SOCKET S);

// Ends every wait to receive on the socket in any thread (SelectSocket, the peeks that wait), within
// a wait slice, and makes later ones return at once: its receiving half is shut down (receives then
// fail, and bytes that still arrive reset the connection) and its waits count it as woken. Sending
// goes on.
void EndSocketReceiving(SOCKET S);

// Peeks until Count bytes are there, the receive time-out passes or the connection ends. Winsock
// tells a peer's end only once no data waits, so while fewer than Count bytes wait, only the
// receive time-out ends the wait (a socket without one waits for more for good).
int PeekWaitingFor(SOCKET S, char* Buf, int Count);

// Whether a receive's error says only that its time-out passed (or, on a non-blocking socket, that
// nothing waits): the connection is as it was.
inline bool ReceiveTimedOut(int Error) { return Error == WSAETIMEDOUT || Error == WSAEWOULDBLOCK; }

// How long a receive waits before it fails; 0 for no limit. The result of setsockopt.
int SetSocketReceiveTimeOut(SOCKET S, std::int32_t Milliseconds);

// Winsock has no way to hold back partial segments; the lines of one reply leave as the stack's
// own send coalescing (Nagle) makes them. Does nothing.
inline void SetSocketCork(SOCKET, bool) {}

// A listening port that no other socket may take over while it listens, not even one that asks
// for the address's reuse; Windows lets a listener bind again after an end by itself.
void AllowRebindAfterEnd(SOCKET S);

// Winsock never raises a signal for a send to a peer that has gone: the send fails.
inline constexpr int SendFlags = 0;

// Whether a send's error is the news that an earlier datagram of a connected datagram socket found
// no listener (the system's "port unreachable"): the send that reports it sent nothing. Winsock
// names it a reset; wine passes on its host's refusal.
inline bool EarlierDatagramRefused(int Error) { return Error == WSAECONNRESET || Error == WSAECONNREFUSED; }
