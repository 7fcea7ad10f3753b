#pragma once

#include <chrono>
#include <string>

// A stream socket connected to the X display that a DISPLAY text names, and what the server's
// connection set-up asks of the client: the screen the text picks and the display's authorization
// (an MIT-MAGIC-COOKIE-1 from the user's authority file, or none). Connecting gives up at a
// deadline, so a server that does not accept cannot hold the caller. Non-copyable; closes the
// socket unless it was handed on.
class TDisplaySocket {
public:
  // Name: [host]:display[.screen] as xcb reads it; null or empty reads DISPLAY. Connects over the
  // display's Unix socket for a local display (over TCP to localhost when it has none), over TCP to
  // port 6000 + display otherwise. A host name is looked up by the system's resolver, whose own time
  // limits bound that step.
  TDisplaySocket(const char* Name, std::chrono::steady_clock::time_point Deadline);
  ~TDisplaySocket();
  TDisplaySocket(const TDisplaySocket&) = delete;
  TDisplaySocket& operator=(const TDisplaySocket&) = delete;

  // The connected socket (non-blocking, close-on-exec), or -1 when the name does not parse or the
  // display could not be reached by the deadline.
  int Fd() const { return FFd; }
  // Hands the socket over; the object no longer closes it.
  int Release();

  int Screen() const { return FScreen; }
  const std::string& AuthName() const { return FAuthName; }  // empty: no authorization
  const std::string& AuthData() const { return FAuthData; }

private:
  void ReadAuthority(int Display);

  int FFd = -1;
  int FScreen = 0;
  std::string FAuthName;
  std::string FAuthData;
};
