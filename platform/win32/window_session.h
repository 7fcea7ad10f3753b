#pragma once

// The scope of a run of window look-ups. On Windows a look-up is a question to the system, not to a
// display server over a connection: there is nothing to open once for the run, and nothing that can
// stop answering, so the scope holds nothing. Made and ended on one thread; non-copyable.
class TWindowSession {
public:
  TWindowSession() {}
  ~TWindowSession() {}  // written out: an object made only for its scope is not an unused variable
  TWindowSession(const TWindowSession&) = delete;
  TWindowSession& operator=(const TWindowSession&) = delete;
};
