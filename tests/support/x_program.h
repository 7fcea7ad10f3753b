#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

// A real X client (xterm, ...) run as a child of the test on the shared Xvfb display, or on the
// display named. The constructor returns once the client's top-level window (found by its
// _NET_WM_PID) is mapped and lists its protocols (WM_PROTOCOLS), as xterm's does. The destructor
// kills a client that still runs and reaps it.
class TXProgram {
public:
  explicit TXProgram(const std::vector<std::string>& Command);
  TXProgram(const std::vector<std::string>& Command, const std::string& Display);
  ~TXProgram();
  TXProgram(const TXProgram&) = delete;
  TXProgram& operator=(const TXProgram&) = delete;

  pid_t Pid() const { return FPid; }
  unsigned long Window() const { return FWindow; }

  // True once the client has ended, waiting at most Limit.
  bool WaitForExit(std::chrono::milliseconds Limit);
  bool Running();

private:
  pid_t FPid = -1;
  unsigned long FWindow = 0;
  bool FEnded = false;
};

// An xterm of that class and title that runs until it is closed.
std::vector<std::string> XtermCommand(const std::string& ClassName, const std::string& Title);

// Makes an X error on a test's own Xlib connections count as a failed request instead of ending
// the process, as Xlib's default handler does. Other clients' windows (a window manager's frames,
// a player that is closing) may vanish between two requests of a test's look-around; such a window
// then only counts as not found. Any thread; the handler is the process's, set once.
void IgnoreXErrors();
