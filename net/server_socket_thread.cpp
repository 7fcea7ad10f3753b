#include "server_socket_thread.h"

#include <algorithm>

#include "client_socket_thread.h"
#include "custom_server_socket.h"
#include "sleep.h"

TServerSocketThread::TServerSocketThread(TCustomServerSocket* ServerSocket)
    : TThread("quelt-accept"),
      FServerSocket(ServerSocket),
      FLifetime(ServerSocket->FLifetime),
      FPeriod(FLifetime->Open(this)) {
  FreeOnTerminate = true;
}

TServerSocketThread::~TServerSocketThread() {
  FLifetime->AcceptThreadEnded(this);
  TerminateClients();
  std::unique_lock lock(FPoolMutex);
  FPoolChanged.wait(lock, [this] { return FThreadPool.empty(); });
}

void TServerSocketThread::Execute() {
  for (;;) {
    {
      TLifetimeEntry entry(*FLifetime, FPeriod);
      if (Terminated() || !entry || !FServerSocket->Listening()) return;
      // Blocking inside the guard is allowed here: Close shuts this handle down, which ends the wait.
      if (!FServerSocket->WaitReadable() || Terminated()) continue;
    }
    // The worker takes the connection out of the listen queue in its accept.
    if (TClientSocketThread* worker = WaitForWorker()) worker->Resume();
    Sleep(0);
  }
}

TClientSocketThread* TServerSocketThread::WaitForWorker() {
  for (;;) {
    if (TClientSocketThread* idle = FindIdleThread()) return idle;
    {
      std::unique_lock lock(FPoolMutex);
      if (FThreadPool.size() >= static_cast<std::size_t>(FThreadCacheSize)) {
        FPoolChanged.wait(lock, [this] {
          return Terminated() || AnyIdleLocked() || FThreadPool.size() < static_cast<std::size_t>(FThreadCacheSize);
        });
        if (Terminated()) return nullptr;
        continue;
      }
    }
    return AddClientThread();
  }
}

TClientSocketThread* TServerSocketThread::CreateClientThread() { return new TClientSocketThread(this); }

TClientSocketThread* TServerSocketThread::FindIdleThread() {
  std::lock_guard lock(FPoolMutex);
  return FindIdleLocked();
}

TClientSocketThread* TServerSocketThread::FindIdleLocked() {
  if (FServerSocket == nullptr || FThreadPool.empty()) return nullptr;
  const auto n = static_cast<std::int32_t>(FThreadPool.size());
  for (std::int32_t looked = 0; looked < n; ++looked) {
    FLastIndex = (FLastIndex + 1) % n;
    TClientSocketThread* worker = FThreadPool[static_cast<std::size_t>(FLastIndex)];
    if (worker->Suspended()) return worker;
  }
  return nullptr;
}

bool TServerSocketThread::AnyIdleLocked() const {
  return std::any_of(FThreadPool.begin(), FThreadPool.end(), [](const TClientSocketThread* worker) { return worker->Suspended(); });
}

TClientSocketThread* TServerSocketThread::AddClientThread() {
  // The listening socket counts as gone for this thread once its period has ended.
  TLifetimeEntry entry(*FLifetime, FPeriod);
  if (FServerSocket == nullptr || !entry) return nullptr;
  {
    std::lock_guard lock(FPoolMutex);
    if (FThreadPool.size() >= static_cast<std::size_t>(FThreadCacheSize)) return nullptr;
  }
  TClientSocketThread* worker = nullptr;
  if (OnGetThread) OnGetThread(this, worker);
  if (worker == nullptr) worker = CreateClientThread();
  if (worker != nullptr) {
    std::lock_guard lock(FPoolMutex);
    FThreadPool.push_back(worker);
  }
  return worker;
}

void TServerSocketThread::TerminateClients() {
  // Under the pool lock: a worker leaves the pool before it is destroyed, so every one seen here
  // is alive.
  std::lock_guard lock(FPoolMutex);
  for (auto worker = FThreadPool.rbegin(); worker != FThreadPool.rend(); ++worker) {
    (*worker)->Terminate();
    if ((*worker)->Suspended()) (*worker)->Resume();
  }
}

void TServerSocketThread::RemoveClientThread(TClientSocketThread* Thread) {
  std::lock_guard lock(FPoolMutex);
  const auto entry = std::find(FThreadPool.begin(), FThreadPool.end(), Thread);
  if (entry != FThreadPool.end()) FThreadPool.erase(entry);
  // Notified under the lock: once the pool is empty, this object may be freed as soon as the lock is free.
  FPoolChanged.notify_all();
}

std::size_t TServerSocketThread::PoolSize() const {
  std::lock_guard lock(FPoolMutex);
  return FThreadPool.size();
}

void TServerSocketThread::TerminatedSet() { PoolChanged(); }

void TServerSocketThread::PoolChanged() {
  std::lock_guard lock(FPoolMutex);
  FPoolChanged.notify_all();
}
