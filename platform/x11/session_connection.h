#pragma once

#include <memory>

class TXConnection;

// One X connection for a run of FindWindowA and PostMessageA calls. While a session exists, those
// calls on the thread that made it use its connection; on a thread without one, each call opens
// (and closes) its own. A session gives up once it is older than a fixed limit: from then on its
// calls find nothing and post nothing, so a server that has stopped answering delays the whole run
// by at most that limit. Sessions on different threads are independent, so any thread may make
// one, several at once. Made and ended on one thread, in scope order; non-copyable.
class TWindowSession {
public:
  TWindowSession();
  ~TWindowSession();
  TWindowSession(const TWindowSession&) = delete;
  TWindowSession& operator=(const TWindowSession&) = delete;

  // The innermost session of the calling thread, or null.
  static TWindowSession* Current();

  TXConnection& Connection() const { return *FConnection; }

private:
  std::unique_ptr<TXConnection> FConnection;
  TWindowSession* const FOuter;  // the thread's session before this one, made current again at the end
};
