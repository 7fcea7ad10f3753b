// The players' windows on Windows: the system's own FindWindowA, and PostMessageA with WM_SYSCOMMAND
// and SC_CLOSE, what the window menu's Close sends. Neither waits on the window's program, and there
// is no display server to stop answering, so no time limit is needed.

#include "top_level_windows.h"

#include <windows.h>

TWindowId FindTopLevelWindow(const char* ClassName, const char* Title) {
  return reinterpret_cast<TWindowId>(FindWindowA(ClassName, Title));
}

bool AskWindowToClose(TWindowId Window) {
  // A null window would post to the calling thread's own queue.
  return Window != 0 && PostMessageA(reinterpret_cast<HWND>(Window), WM_SYSCOMMAND, SC_CLOSE, 0) != 0;
}

// A look-up is a question to the system, not to a server over a connection: a session has nothing
// to open for its run.
struct TWindowSession::TState {};
TWindowSession::TWindowSession() = default;
TWindowSession::~TWindowSession() = default;

// FindTopLevelWindow sees every top-level window of the desktop: there are none elsewhere.
std::size_t CloseToplevelsElsewhere(const std::vector<std::string>&, const std::vector<std::string>&) { return 0; }
