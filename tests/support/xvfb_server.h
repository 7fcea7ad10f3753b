#pragma once

#include <string>

#include <sys/types.h>

// A private X server for one test binary: Xvfb on a display number it picks itself, 1920x1080x24,
// no window manager. Ends with the object.
class TXvfbServer {
public:
  TXvfbServer();
  ~TXvfbServer();
  TXvfbServer(const TXvfbServer&) = delete;
  TXvfbServer& operator=(const TXvfbServer&) = delete;

  // ":N", for DISPLAY.
  const std::string& Display() const { return FDisplay; }
  // The server's process, for a test that stops it (SIGSTOP) to play a display that hangs.
  pid_t Pid() const { return FPid; }

private:
  pid_t FPid = -1;
  std::string FDisplay;
};

// The server shared by all tests of a binary, started on first use; also exported as DISPLAY.
TXvfbServer& SharedXvfb();
