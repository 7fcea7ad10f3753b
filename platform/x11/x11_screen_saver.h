#pragma once

#include <memory>
#include <string>
#include <vector>

class TXConnection;

// The X server's own blanking held off over one connection of its own: the screen saver suspended
// (the screen saver extension's suspend, which the server undoes by itself when the connection
// closes, however the process ends; a saver already on is turned off first) and DPMS turned off
// after the monitor is woken, its state put
// back at the end. Every run of calls on the connection, the start's and the end's, waits on the
// server for at most XAnswerLimit; between them the connection stays open and nothing waits on it.
// A server without an extension, or one that does not answer, is skipped. Main thread only.
class TXScreenSaver {
public:
  TXScreenSaver();
  ~TXScreenSaver();
  TXScreenSaver(const TXScreenSaver&) = delete;
  TXScreenSaver& operator=(const TXScreenSaver&) = delete;

  // "x11-screensaver" when the saver is suspended, "dpms" when the monitor's power saving is off
  // while this exists, in that order.
  const std::vector<std::string>& Means() const { return FMeans; }

private:
  std::unique_ptr<TXConnection> FConnection;  // null when nothing was taken
  std::vector<std::string> FMeans;
  bool FSaverSuspended = false;  // suspended here: resumed at the end
  bool FDpmsWasEnabled = false;  // turned off here: enabled again at the end
};
