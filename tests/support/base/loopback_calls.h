#pragma once

// What the loopback endpoints need of each system (loopback_posix.cpp, loopback_win.cpp); the rest
// of them (loopback.cpp) is the same on both.

#include <cstddef>

#include "sockets.h"

namespace loopback::calls {

// Throws std::runtime_error naming What and the system's last socket error unless Ok.
void Require(bool Ok, const char* What);

// A blocking stream socket that programs started by the tests do not inherit. Throws as Require.
TSocketHandle StreamSocket();

// One send of at most Size bytes, as the system's send returns it; a peer that has gone is an
// error, never a signal.
long SendSome(TSocketHandle Fd, const char* Data, std::size_t Size);

}  // namespace loopback::calls
