#pragma once

#include <memory>
#include <string>
#include <vector>

// Keeps the screen lit while quelt shows it: while this exists, the system's screen saver, the
// monitor's power saving and the desktop's idle blanking are held off by every means this system
// offers that takes hold, and at its end each is let go (a state found at the start is put back).
// Each means that the system gives back by itself when the process ends (an X connection's saver
// suspension, a session bus inhibit, a thread's execution state) is also given back when quelt is
// killed. A means that is missing or does not answer in its time limit is skipped: the making never
// waits long (at most 1 s for the X server and 0.5 s for the session bus) and never fails.
// Main thread only; made once the main window exists, freed before it goes.
class TScreenOn {
public:
  TScreenOn();
  ~TScreenOn();
  TScreenOn(const TScreenOn&) = delete;
  TScreenOn& operator=(const TScreenOn&) = delete;

  // The means that took hold, in the order taken, as short lowercase words ("x11-screensaver",
  // "dpms", "session-bus", "portal", "execution-state"); empty when none did.
  const std::vector<std::string>& Means() const { return FMeans; }

private:
  // What is held, defined by each system's source; its members are let go in the reverse order of
  // taking.
  struct TParts;
  std::vector<std::string> FMeans;
  std::unique_ptr<TParts> FParts;
};

// The means, comma-separated, or "none": for the run log's "screen-on=" line at start.
std::string MeansText(const TScreenOn& Screen);
