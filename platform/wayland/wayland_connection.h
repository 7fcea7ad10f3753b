#pragma once

#include <chrono>

struct wl_display;

// One connection to the Wayland compositor named by WAYLAND_DISPLAY, for the length of one call, with
// every wait on it bounded by one deadline: a compositor that has stopped answering costs the caller
// at most the time left to that deadline, never a thread for good. Used by one thread at a time;
// each caller makes its own, so any number of threads may hold one at once.
class TWaylandConnection {
public:
  using TClock = std::chrono::steady_clock;

  // Connects without waiting. No WAYLAND_DISPLAY, a name relative to an unset XDG_RUNTIME_DIR, a
  // socket that cannot be reached, or a compositor whose queue of new connections is full (it is not
  // taking any) gives no connection: Get() is null. WAYLAND_SOCKET is not used: a descriptor handed
  // to the process serves one connection, not one per call.
  explicit TWaylandConnection(TClock::time_point Deadline);
  ~TWaylandConnection();
  TWaylandConnection(const TWaylandConnection&) = delete;
  TWaylandConnection& operator=(const TWaylandConnection&) = delete;

  // The display, owned by the connection; null when there is none.
  wl_display* Get() const { return FDisplay; }

  // Sends the requests made so far and handles the compositor's events until it has answered all of
  // them (a wl_display.sync). False when the deadline passed first or the connection failed; the
  // connection is then of no further use.
  bool Roundtrip();

private:
  // Handles events until Done holds, within the deadline.
  bool DispatchUntil(const bool& Done);
  // Sends what is queued, waiting for room in the socket within the deadline.
  bool Flush();
  // The milliseconds left to the deadline, rounded up; 0 once it has passed.
  int MillisecondsLeft() const;

  TClock::time_point FDeadline;
  wl_display* FDisplay = nullptr;
  bool FBroken = false;
};
