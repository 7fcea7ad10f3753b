#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "server_lifetime.h"
#include "socket_types.h"
#include "thread.h"

class TCustomServerSocket;
class TClientSocketThread;

// The accept thread of one open period of a listening socket in bmThreadBlocking mode: waits until
// a connection is pending, then wakes an idle worker of its pool, or adds one while the pool holds
// fewer than ThreadCacheSize. While every worker is busy it waits for one to turn idle or leave,
// so a saturated server takes no processor time; the connection waits in the listen queue. The
// wait is not for long: the served connection idle longest, for GiveWayAfterMs at least, is asked
// to give way (TCustomWinSocket::MarkIdle), so a connection that only holds its worker cannot keep
// another out. After a failed accept or wait that may pass with time (descriptors or memory run
// out), accepting pauses for AcceptPauseMs rather than failing again at full speed.
//
// Created suspended by the listening socket, frees itself when its loop ends; its destructor stops
// the workers and waits until every one has left the pool. The pool list belongs to this thread;
// the workers take themselves out of it.
class TServerSocketThread : public TThread {
public:
  explicit TServerSocketThread(TCustomServerSocket* ServerSocket);
  ~TServerSocketThread() override;

  // The pool operations run on the accept thread (RemoveClientThread on the leaving worker's).
  virtual TClientSocketThread* CreateClientThread();
  // The first idle worker, looked for from the one after the last looked at, round the pool once.
  TClientSocketThread* FindIdleThread();
  // A new worker (from OnGetThread, else CreateClientThread), appended to the pool; none when the
  // pool is full or the listening socket has closed.
  TClientSocketThread* AddClientThread();
  // Terminates every worker from the last to the first and resumes the idle ones, so that each
  // ends after its current connection.
  void TerminateClients();
  void RemoveClientThread(TClientSocketThread* Thread);

  // The listening socket; only touched inside its lifetime guard.
  TCustomServerSocket* ServerSocket() const { return FServerSocket; }
  std::int32_t ThreadCacheSize() const { return FThreadCacheSize; }
  std::size_t PoolSize() const;  // any thread

  // The accept thread's own request for a worker; the listening socket binds it to its DoGetThread.
  TGetThreadEvent OnGetThread;

  // How long a served connection must have been idle before it is asked to give way to one that
  // waits: long beside the pauses between a controller's lines, short beside the wait for a line.
  static constexpr int GiveWayAfterMs = 1000;
  // The pause of accepting after a failure that passes with time.
  static constexpr int AcceptPauseMs = 50;

  // Whether a connection waits in the listen queue and may be taken now: not while accepting
  // pauses. Any thread of the pool.
  bool ConnectionPending();
  // Accepting pauses for AcceptPauseMs from now: no connection counts as pending meanwhile. Any
  // thread of the pool.
  void PauseAccepting();
  // A worker sent for a waiting connection (woken for it, or freed by a connection that gave way)
  // has taken it, or failed to, or went idle: the accept thread may ask for another give-way.
  // The worker's thread.
  void ArrivedAtConnection();

protected:
  void Execute() override;
  void TerminatedSet() override;

private:
  friend class TClientSocketThread;

  // An idle worker, or a new one, waiting while every worker is busy; none once terminated, or
  // once no connection waits any more.
  TClientSocketThread* WaitForWorker();
  // Until the pause of accepting is over, or this thread is terminated.
  void WaitOutPause();
  // Counts Worker as on its way to a connection, before it is resumed.
  void SentForConnection(TClientSocketThread* Worker);
  TClientSocketThread* FindIdleLocked();
  bool AnyIdleLocked() const;
  // Wakes the waits on the pool: a worker turned idle or left, or this thread was terminated.
  void PoolChanged();

  std::atomic<TIdleMark::TClock::rep> FPausedUntil{0};  // steady_clock ticks
  // Workers sent for a connection that have not yet taken one: while any is, no connection is
  // asked to give way, since the connection that waits is theirs.
  std::atomic<int> FOnTheirWay{0};
  std::int32_t FLastIndex = 0;
  TCustomServerSocket* const FServerSocket;
  const std::int32_t FThreadCacheSize = 10;
  std::vector<TClientSocketThread*> FThreadPool;  // guarded by FPoolMutex
  mutable std::mutex FPoolMutex;
  std::condition_variable FPoolChanged;
  const std::shared_ptr<TServerLifetime> FLifetime;
  const TServerLifetime::TPeriod FPeriod;
};
