#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <xcb/xcb.h>

#include "socket_deadline.h"

// A connection to the X display named by DISPLAY on which no wait outlasts a deadline. xcb waits
// without a limit of its own, in its connection set-up as much as for a reply or a full socket, so
// the connection's socket is shut down at the deadline: whatever xcb waits for then ends, and the
// connection is in error from there on. A call that reaches the deadline therefore returns nothing
// instead of hanging, and no thread stays behind. Non-copyable; one thread at a time uses it.
class TXConnection {
public:
  // Connects and completes the set-up by Deadline; Ready() tells whether it did.
  explicit TXConnection(std::chrono::steady_clock::time_point Deadline);
  // Waits, within the deadline, until the server has handled every request sent, then closes.
  ~TXConnection();
  TXConnection(const TXConnection&) = delete;
  TXConnection& operator=(const TXConnection&) = delete;

  // True while the connection can be used: set up, not lost, and the deadline not reached.
  bool Ready() const;

  // For a connection kept open between runs of calls (a request whose effect lasts as long as the
  // connection): Rest lifts the deadline while nothing waits on the connection, Resume sets one for
  // the next run and tells whether the connection is still usable (Resume after Rest). A connection
  // whose deadline had passed before Rest stays unusable.
  void Rest();
  bool Resume(std::chrono::steady_clock::time_point Deadline);
  // Null when no display could be reached in time.
  xcb_connection_t* Get() const { return FConnection; }
  // The root window of the screen DISPLAY picks.
  xcb_window_t Root() const { return FRoot; }

  // The atoms this connection has learned, kept for its life: an atom, once made, lasts as long as
  // the server. XCB_ATOM_NONE for a name not learned yet.
  xcb_atom_t KnownAtom(std::string_view Name) const;
  void KeepAtom(std::string_view Name, xcb_atom_t Atom);

private:
  std::chrono::steady_clock::time_point FDeadlineTime;  // max() while resting
  bool FCutOff = false;  // the deadline passed while armed: the socket is shut down for reading
  xcb_connection_t* FConnection = nullptr;
  xcb_window_t FRoot = XCB_WINDOW_NONE;
  // Stopped before the connection closes, so it never shuts down a socket that is gone.
  std::unique_ptr<TSocketDeadline> FDeadline;
  std::map<std::string, xcb_atom_t, std::less<>> FAtoms;
};

// The longest a run of calls on one connection may wait on the X server, player control's and the
// screen's alike. A local server answers a whole run of look-ups in about a millisecond, and even one
// that is busy (a mode switch as a player goes full screen can hold it for some hundreds of
// milliseconds) within this; one that has not answered by then is not going to soon.
inline constexpr std::chrono::milliseconds XAnswerLimit{1000};
