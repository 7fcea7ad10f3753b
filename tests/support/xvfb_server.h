#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

// A private X server for one test binary: Xvfb on a display number it picks itself, 1920x1080x24,
// no window manager. Ends with the object.
class TXvfbServer {
public:
  TXvfbServer();
  // The server also writes a line to the file ConnectionLog for each client it lets in, with the
  // client's process id; ConnectionsLogged counts them. Extra arguments follow the usual ones (a
  // screen saver's time-out "-s 1", an extension turned off).
  explicit TXvfbServer(const std::string& ConnectionLog, const std::vector<std::string>& Extra = {});
  ~TXvfbServer();
  TXvfbServer(const TXvfbServer&) = delete;
  TXvfbServer& operator=(const TXvfbServer&) = delete;

  // ":N", for DISPLAY.
  const std::string& Display() const { return FDisplay; }
  // The server's process, for a test that stops it (SIGSTOP) to play a display that hangs.
  pid_t Pid() const { return FPid; }

  // The connections from process Client that the server has let in so far; 0 without a log.
  int ConnectionsLogged(pid_t Client) const;

private:
  pid_t FPid = -1;
  std::string FDisplay;
  std::string FConnectionLog;
};

// The server shared by all tests of a binary, started on first use; also exported as DISPLAY.
TXvfbServer& SharedXvfb();

// Holds a server's process stopped (SIGSTOP) for the object's life: the kernel still queues new
// connections for it, but nothing answers them. The destructor continues it (SIGCONT), so every way
// out of a test leaves the server running.
class TStoppedServer {
public:
  explicit TStoppedServer(const TXvfbServer& Server);
  ~TStoppedServer();
  TStoppedServer(const TStoppedServer&) = delete;
  TStoppedServer& operator=(const TStoppedServer&) = delete;

private:
  const pid_t FPid;
};

// DISPLAY set to Name for the object's life, then put back as it was. Main thread of a test, while
// no other thread reads the environment.
class TDisplayVariable {
public:
  explicit TDisplayVariable(const std::string& Name);
  ~TDisplayVariable();
  TDisplayVariable(const TDisplayVariable&) = delete;
  TDisplayVariable& operator=(const TDisplayVariable&) = delete;

private:
  bool FWasSet;
  std::string FPrevious;
};
