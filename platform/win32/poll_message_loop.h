#pragma once

// A plain message loop for a thread without a window of its own (the tests): the thread's message
// windows are served while it calls ProcessMessages. One per thread; owning thread only.
class TPollMessageLoop final {
public:
  // Throws std::logic_error when the thread has a loop already.
  TPollMessageLoop();
  ~TPollMessageLoop();
  TPollMessageLoop(const TPollMessageLoop&) = delete;
  TPollMessageLoop& operator=(const TPollMessageLoop&) = delete;

  // Waits up to TimeoutMs milliseconds (0: only looks; -1: without limit) until a message is
  // queued for the thread, then dispatches every queued message. Returns how many message window
  // procedures ran.
  int ProcessMessages(int TimeoutMs);

  // Counts one run of a message window procedure on the calling thread.
  static void CountRun();
};
