#pragma once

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
// so a saturated server takes no processor time; the connection waits in the listen queue.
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

protected:
  void Execute() override;
  void TerminatedSet() override;

private:
  friend class TClientSocketThread;

  // An idle worker, or a new one, waiting while every worker is busy; none once terminated.
  TClientSocketThread* WaitForWorker();
  TClientSocketThread* FindIdleLocked();
  bool AnyIdleLocked() const;
  // Wakes the waits on the pool: a worker turned idle or left, or this thread was terminated.
  void PoolChanged();

  std::int32_t FLastIndex = 0;
  TCustomServerSocket* const FServerSocket;
  const std::int32_t FThreadCacheSize = 10;
  std::vector<TClientSocketThread*> FThreadPool;  // guarded by FPoolMutex
  mutable std::mutex FPoolMutex;
  std::condition_variable FPoolChanged;
  const std::shared_ptr<TServerLifetime> FLifetime;
  const TServerLifetime::TPeriod FPeriod;
};
