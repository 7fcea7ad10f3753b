#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Other programs' top-level windows (the players'), found by class or title and asked to close.
// Any thread may call at any time, several at once. No call waits for a window's program, nor on a
// display server past a fixed time limit; a server that cannot be reached finds nothing and asks
// nothing. Neither an error on the way (a window that vanished mid-query) nor a lost connection
// ends the process.

// A window as the system names it; 0 is no window.
using TWindowId = std::uintptr_t;

// The first top-level window, top-most first, whose class equals ClassName byte for byte and whose
// title equals Title byte for byte; a null text matches any window. 0 when none matches.
TWindowId FindTopLevelWindow(const char* ClassName, const char* Title);

// Asks Window to close, as the close of its window menu does, and does not wait; a program is never
// killed. True when the request is on its way; false for 0.
bool AskWindowToClose(TWindowId Window);

// The scope of a run of FindTopLevelWindow and AskWindowToClose calls on the thread that makes it:
// where the windows are reached over a connection, the run shares one, and all its calls together
// wait at most the one time limit; a close request leaves at the latest as the session ends. On a
// thread without a session each call is a run of its own. Sessions on different threads are
// independent. Made and ended on one thread, in scope order; non-copyable.
class TWindowSession {
public:
  TWindowSession();
  ~TWindowSession();
  TWindowSession(const TWindowSession&) = delete;
  TWindowSession& operator=(const TWindowSession&) = delete;

private:
  struct TState;
  std::unique_ptr<TState> FState;
};

// The windows that FindTopLevelWindow cannot see (a Wayland compositor's own, where it lists them),
// asked to close: for each of ClassNames the first whose class equals it, for each of Titles the
// first whose title does, each window once. Nothing waits for a window to close. Returns how many
// were asked; 0 where there are none to see. Makes its own connection for the call.
std::size_t CloseToplevelsElsewhere(const std::vector<std::string>& ClassNames,
                                   const std::vector<std::string>& Titles);
