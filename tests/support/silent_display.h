#pragma once

#include <string>
#include <thread>
#include <vector>

// Binds Listener, a TCP socket, to 127.0.0.1 at the port (6000 + N) of a display number far above
// those a session or a test server takes and that no other program holds, and listens on it.
// Returns "127.0.0.1:N", for DISPLAY. Throws std::runtime_error when it cannot.
std::string ListenAsDisplay(int Listener);

// A display that takes connections and never answers them, as a stopped or wedged X server does: a
// listener on 127.0.0.1 at the port of a display number (6000 + N) that no other program holds.
// Accepting, a thread of its own also accepts each connection and holds it open without a byte in
// reply; otherwise connections wait in the listen queue. Name() is "127.0.0.1:N", for DISPLAY.
// Ends with the object.
class TSilentDisplay {
public:
  explicit TSilentDisplay(bool Accepting);
  ~TSilentDisplay();
  TSilentDisplay(const TSilentDisplay&) = delete;
  TSilentDisplay& operator=(const TSilentDisplay&) = delete;

  const std::string& Name() const { return FName; }

private:
  void Accept();

  std::string FName;
  int FListener = -1;
  int FStop[2] = {-1, -1};  // written to end the accepting thread
  std::vector<int> FHeld;   // the accepting thread's connections, closed after it has ended
  std::thread FAcceptor;
};
