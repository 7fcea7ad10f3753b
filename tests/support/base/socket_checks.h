#pragma once

// What the socket tests ask of a handle beside the component that owns it, and the few socket
// calls they make as tools, each with a POSIX and a Windows form: so that one test body states a
// component's behaviour on both systems.

#include "sockets.h"

namespace socket_checks {

// The errors that the tests expect a component to report, as the system's socket layer reports
// them (errno on POSIX, WSAGetLastError on Windows).
#ifdef _WIN32
inline constexpr int AddressInUse = WSAEADDRINUSE;
inline constexpr int ConnectionRefused = WSAECONNREFUSED;
inline constexpr int ConnectionReset = WSAECONNRESET;
inline constexpr int BrokenPipe = WSAESHUTDOWN;  // a send after the connection's end
inline constexpr int WouldBlock = WSAEWOULDBLOCK;
inline constexpr int NotASocket = WSAENOTSOCK;   // the handle is no (longer a) socket
inline constexpr int InvalidArgument = WSAEINVAL;
inline constexpr int TypeNotSupported = WSAESOCKTNOSUPPORT;
#else
inline constexpr int AddressInUse = EADDRINUSE;
inline constexpr int ConnectionRefused = ECONNREFUSED;
inline constexpr int ConnectionReset = ECONNRESET;
inline constexpr int BrokenPipe = EPIPE;
inline constexpr int WouldBlock = EAGAIN;
inline constexpr int NotASocket = EBADF;
inline constexpr int InvalidArgument = EINVAL;
inline constexpr int TypeNotSupported = ESOCKTNOSUPPORT;
#endif

// The calling thread's last socket error, and setting it, as a component's own calls leave it.
int LastError();
void SetLastError(int Error);

// Whether the handle is still an open socket of this process.
bool Open(TSocketHandle Handle);

// Whether programs started from now on would inherit the handle (POSIX: no close-on-exec flag).
bool Inheritable(TSocketHandle Handle);

// Whether calls on the handle return at once instead of waiting. Windows keeps the mode to itself,
// so there a call that would wait is made: an unconnected stream socket is connected to a listener
// of the check's own (which leaves it connected there); a connected one, or a bound datagram
// socket, is peeked with a receive time-out of a millisecond (which leaves the time-out unset).
// Ask only while nothing waits to be read.
bool NonBlocking(TSocketHandle Handle);

// Closes the handle behind its owner's back, so that the owner's next call on it fails.
void CloseBehindOwner(TSocketHandle Handle);

// Ends the sending half of a connection (the peer reads the end), or both halves.
void ShutdownSend(TSocketHandle Handle);
void ShutdownBoth(TSocketHandle Handle);
// Makes the handle's close reset the connection (a linger of zero) instead of ending it in order.
void ResetOnClose(TSocketHandle Handle);

// The process's reaction to a send to a peer that has gone as a program has it unless it changes
// it (POSIX: SIGPIPE, which ends the process, back to its default action). Windows raises nothing.
void DefaultBrokenPipeAction();

// Two connected stream sockets of this process; on POSIX a local socket pair, on Windows a
// loopback connection (Winsock has no local pairs). The caller owns both.
struct TPair {
  TSocketHandle First;
  TSocketHandle Second;
};
TPair ConnectedPair();

// True when no one but the tests' own loopback peers holds a start of the socket library: the
// starts of the code under test are all cleaned up. (On Windows the peers hold one start for the
// whole process; it is given back and taken again for the question.)
bool OnlyThePeersHoldWinsock();

}  // namespace socket_checks
