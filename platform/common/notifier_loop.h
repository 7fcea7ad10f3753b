#pragma once

#include <memory>

// A plain event loop for a thread without a window of its own: the thread's notifiers
// (TLoopNotifier) are served while it calls Serve. One per thread at a time; owning thread only.
class TNotifierLoop {
public:
  // Throws std::logic_error when the thread has a loop already.
  TNotifierLoop();
  ~TNotifierLoop();
  TNotifierLoop(const TNotifierLoop&) = delete;
  TNotifierLoop& operator=(const TNotifierLoop&) = delete;

  // Waits up to TimeoutMs milliseconds (0: only looks; -1: without limit) until a notifier of the
  // thread is due, then runs the handlers that are due (Linux: each notifier whose socket can be
  // read, once; Windows: every queued message). Returns how many handlers ran.
  int Serve(int TimeoutMs);

  // Each system's state, defined by its source.
  struct TState;

private:
  std::unique_ptr<TState> FState;
};
