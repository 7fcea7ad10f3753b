#include "server_lifetime.h"

#include <algorithm>
#include <cerrno>

#include "thread.h"

TServerLifetime::TPeriod TServerLifetime::Open(TThread* AcceptThread) {
  std::lock_guard lock(FMutex);
  FOpen = true;
  FAcceptThread = AcceptThread;
  return ++FPeriod;
}

void TServerLifetime::TerminateAcceptThread() {
  // Under the lock: the accept thread cannot finish freeing itself meanwhile.
  std::lock_guard lock(FMutex);
  if (FAcceptThread != nullptr) FAcceptThread->Terminate();
  FAcceptThread = nullptr;
}

bool TServerLifetime::EndPeriod() {
  std::lock_guard lock(FMutex);
  const bool wasOpen = FOpen;
  FOpen = false;
  return wasOpen;
}

void TServerLifetime::WaitUntilLeft() {
  std::unique_lock lock(FMutex);
  FChanged.wait(lock, [this] { return FInside.empty(); });
}

void TServerLifetime::CutAndWaitForWorkers() {
  std::unique_lock lock(FMutex);
  // Under the lock: a worker deregisters before it closes the handle, so every number here is
  // still the connection's own.
  for (SOCKET connection : FServed) shutdown(connection, SHUT_RDWR);
  FChanged.wait(lock, [this] { return FServing == 0; });
}

bool TServerLifetime::Enter(TPeriod Period, bool Serving) {
  std::lock_guard lock(FMutex);
  if (!FOpen || Period != FPeriod) return false;
  FInside.push_back(std::this_thread::get_id());
  if (Serving) ++FServing;
  return true;
}

void TServerLifetime::Leave() {
  std::lock_guard lock(FMutex);
  const auto self = std::find(FInside.begin(), FInside.end(), std::this_thread::get_id());
  if (self != FInside.end()) FInside.erase(self);
  FChanged.notify_all();
}

void TServerLifetime::EndServing() {
  std::lock_guard lock(FMutex);
  --FServing;
  FChanged.notify_all();
}

void TServerLifetime::AcceptThreadEnded(const TThread* AcceptThread) {
  std::lock_guard lock(FMutex);
  if (FAcceptThread == AcceptThread) FAcceptThread = nullptr;
}

bool TServerLifetime::DropsErrorOfCallingThread() const {
  const int saved = errno;  // the error still to be reported must survive the question
  bool drops = false;
  {
    std::lock_guard lock(FMutex);
    drops = !FOpen && std::find(FInside.begin(), FInside.end(), std::this_thread::get_id()) != FInside.end();
  }
  errno = saved;
  return drops;
}

void TServerLifetime::Register(SOCKET Connection) {
  std::lock_guard lock(FMutex);
  FServed.push_back(Connection);
}

void TServerLifetime::Deregister(SOCKET Connection) {
  std::lock_guard lock(FMutex);
  const auto entry = std::find(FServed.begin(), FServed.end(), Connection);
  if (entry != FServed.end()) FServed.erase(entry);
}
