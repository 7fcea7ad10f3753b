#pragma once

#include <functional>
#include <memory>

#include "sockets.h"

// A handler that the event loop of its owning thread runs when a watched socket can be read (the
// run log's datagrams, the close request's pipe, the service manager's timer) or, on Windows, when
// a message is posted to its message-only window. The thread that makes it owns it; the handler
// runs only there, inside that thread's loop (the window's loop on the main thread, TNotifierLoop
// on any other). Linux: a notifier made before its thread has a loop waits, and is served once
// one comes. Owning thread only; non-copyable.
class TLoopNotifier {
public:
  // Throws std::system_error when the system cannot make it (Windows: its window).
  explicit TLoopNotifier(std::function<void()> Handler);
  // The handler does not run any more, also when this is called from inside it; notifications
  // still queued are dropped.
  ~TLoopNotifier();
  TLoopNotifier(const TLoopNotifier&) = delete;
  TLoopNotifier& operator=(const TLoopNotifier&) = delete;

  // Makes Socket non-blocking and from now on runs the handler whenever Socket can be read, and
  // again while data still waits (Linux: after each run; Windows: after a receive that leaves data
  // waiting). An earlier watch ends; NoSocket only ends it. The watch must end before Socket is
  // closed (on Linux any descriptor may be watched). Returns 0, or -1 when the system refuses the
  // watch (Linux: when Socket cannot be made non-blocking, and the watch is made all the same).
  int WatchReadable(TSocketHandle Socket);

  // The watched socket, NoSocket for none.
  TSocketHandle Watched() const;

  // Each system's state, defined by its sources for their loops and private accessors.
  struct TState;
  TState& State() const { return *FState; }

private:
  std::unique_ptr<TState> FState;
};
