#include "server_socket_thread.h"

#include <algorithm>
#include <system_error>

#include "client_socket_thread.h"
#include "custom_server_socket.h"
#include "sockets.h"
#include "thread_pause.h"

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
      if (!FServerSocket->WaitForConnection()) {
        // A wait that fails for a while (OnAcceptError) is not tried again at full speed.
        if (!Terminated()) PauseAccepting();
        continue;
      }
      if (Terminated()) continue;
    }
    WaitOutPause();
    // The worker takes the connection out of the listen queue in its accept.
    if (TClientSocketThread* worker = WaitForWorker()) {
      SentForConnection(worker);
      worker->Resume();
    }
    YieldTimeSlice();
  }
}

TClientSocketThread* TServerSocketThread::WaitForWorker() {
  for (;;) {
    if (TClientSocketThread* idle = FindIdleThread()) return idle;
    {
      std::lock_guard lock(FPoolMutex);
      if (FThreadPool.size() < static_cast<std::size_t>(FThreadCacheSize)) break;
    }
    // Every worker is busy. Unless a worker is on its way to the connection, or took it meanwhile,
    // the connection idle longest gives way once it has been idle long enough.
    auto askAgain = TIdleMark::TClock::now() + std::chrono::milliseconds(GiveWayAfterMs);
    bool awaited = FOnTheirWay.load() > 0;
    if (!awaited) {
      if (!ConnectionPending()) return nullptr;
      if (FLifetime->AskOneToGiveWay(this, std::chrono::milliseconds(GiveWayAfterMs), askAgain)) {
        ++FOnTheirWay;
        awaited = true;
      }
    }
    std::unique_lock lock(FPoolMutex);
    FPoolChanged.wait_until(lock, askAgain, [this, awaited] {
      return Terminated() || AnyIdleLocked() || FThreadPool.size() < static_cast<std::size_t>(FThreadCacheSize) ||
             (awaited && FOnTheirWay.load() == 0);
    });
    if (Terminated()) return nullptr;
  }
  return AddClientThread();
}

bool TServerSocketThread::ConnectionPending() {
  if (Terminated() || TIdleMark::TClock::now().time_since_epoch().count() < FPausedUntil.load()) return false;
  TLifetimeEntry entry(*FLifetime, FPeriod);
  if (!entry) return false;
  return SocketReadableNow(FServerSocket->Handle());
}

void TServerSocketThread::SentForConnection(TClientSocketThread* Worker) {
  ++FOnTheirWay;
  Worker->FSent.store(true);
}

void TServerSocketThread::ArrivedAtConnection() {
  if (--FOnTheirWay == 0) PoolChanged();
}

void TServerSocketThread::PauseAccepting() {
  FPausedUntil.store((TIdleMark::TClock::now() + std::chrono::milliseconds(AcceptPauseMs)).time_since_epoch().count());
}

void TServerSocketThread::WaitOutPause() {
  const TIdleMark::TClock::time_point until{TIdleMark::TClock::duration(FPausedUntil.load())};
  if (TIdleMark::TClock::now() >= until) return;
  std::unique_lock lock(FPoolMutex);
  FPoolChanged.wait_until(lock, until, [this] { return Terminated(); });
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
  if (worker == nullptr) {
    try {
      worker = CreateClientThread();
    } catch (const std::system_error&) {
      // The system has no thread for now (threads, memory, or under wine descriptors, run out):
      // the connection waits, and accepting pauses, as after an accept that failed for that.
      PauseAccepting();
      return nullptr;
    }
  }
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
