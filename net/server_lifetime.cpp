#include "server_lifetime.h"

#include <algorithm>

#include "thread.h"

TServerLifetime::TPeriod TServerLifetime::Open(TThread* AcceptThread) {
  auto period = std::make_shared<TUseGuard>();
  std::lock_guard lock(FMutex);
  FPeriod = period;
  FAcceptThread = AcceptThread;
  return period;
}

void TServerLifetime::TerminateAcceptThread() {
  // Under the lock: the accept thread cannot finish freeing itself meanwhile.
  std::lock_guard lock(FMutex);
  if (FAcceptThread != nullptr) FAcceptThread->Terminate();
  FAcceptThread = nullptr;
}

TServerLifetime::TPeriod TServerLifetime::LastPeriod() const {
  std::lock_guard lock(FMutex);
  return FPeriod;
}

bool TServerLifetime::EndPeriod() {
  const TPeriod period = LastPeriod();
  return period && period->EndEntries();
}

void TServerLifetime::WaitUntilLeft() {
  // Not under the lock: the threads inside take it (Register, DropsErrorOfCallingThread).
  if (const TPeriod period = LastPeriod()) period->Close();
}

void TServerLifetime::CutAndWaitForWorkers() {
  {
    // Under the lock: a worker deregisters before it closes the handle, so every number here is
    // still the connection's own. No worker registers any more: that happens inside a period, and
    // Close has ended the last one.
    std::lock_guard lock(FMutex);
    for (SOCKET connection : FServed) WakeSocketWaiters(connection);
  }
  FServing.Close();
}

void TServerLifetime::AcceptThreadEnded(const TThread* AcceptThread) {
  std::lock_guard lock(FMutex);
  if (FAcceptThread == AcceptThread) FAcceptThread = nullptr;
}

bool TServerLifetime::DropsErrorOfCallingThread() const {
  const int saved = WSAGetLastError();  // the error still to be reported must survive the question
  const TPeriod period = LastPeriod();
  // A thread inside is inside the last period: Close has waited for the threads of every earlier one.
  const bool drops = period && period->Closed() && period->CallingThreadInside();
  WSASetLastError(saved);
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
