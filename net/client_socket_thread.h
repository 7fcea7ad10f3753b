#pragma once

#include <atomic>
#include <memory>

#include "custom_win_socket.h"
#include "thread.h"

class TServerSocketThread;

// A pool worker: when woken, accepts one connection of its accept thread's listening socket into a
// new TCustomWinSocket, fires OnAccept with it, frees it, and suspends itself until woken again.
// An exception from the handler ends the worker. Created suspended, frees itself, and leaves the
// pool of its accept thread as soon as its loop ends.
class TClientSocketThread : public TThread {
public:
  explicit TClientSocketThread(TServerSocketThread* ServerSocketThread);
  ~TClientSocketThread() override;

  TServerSocketThread* ServerSocketThread() const { return FServerSocketThread; }

protected:
  void Execute() override;
  void SuspendedSet() override;

private:
  friend class TServerSocketThread;

  void ServeConnection();
  // Whether a connection already waits in the listen queue. A worker that finds one takes it at
  // once instead of going idle: idling costs two thread wake-ups per connection (this worker tells
  // the accept thread, which resumes it), and under load those wake-ups were most of the time a
  // connection took. As when two workers are woken for one connection, a worker that loses the
  // race waits in accept for the next one.
  bool ConnectionWaiting() const;
  // Once a worker sent for a connection has taken it, failed to, or turns idle instead.
  void Arrived();
  // Out of the pool before the object is torn down, so the accept thread never reaches a worker
  // that is being destroyed; the destructor then no longer touches the accept thread.
  void LeavePool();

  std::unique_ptr<TCustomWinSocket> FClientSocket;  // the connection being served, none between
  TServerSocketThread* const FServerSocketThread;
  bool FInPool = true;
  // Sent for a connection (TServerSocketThread::SentForConnection, or its own gave way) and not yet there.
  std::atomic<bool> FSent{false};
};
