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
    for (const TServed& connection : FServed) WakeSocketWaiters(connection.Handle);
  }
  FServing.Close();
}

void TServerLifetime::AcceptThreadEnded(const TThread* AcceptThread) {
  std::lock_guard lock(FMutex);
  if (FAcceptThread == AcceptThread) FAcceptThread = nullptr;
}

bool TServerLifetime::DropsErrorOfCallingThread() const {
  const int saved = LastSocketError();  // the error still to be reported must survive the question
  const TPeriod period = LastPeriod();
  // A thread inside is inside the last period: Close has waited for the threads of every earlier one.
  const bool drops = period && period->Closed() && period->CallingThreadInside();
  SetLastSocketError(saved);
  return drops;
}

void TServerLifetime::Register(TSocketHandle Connection, TIdleMark* Mark) {
  std::lock_guard lock(FMutex);
  FServed.push_back({Connection, Mark});
}

void TServerLifetime::Deregister(TSocketHandle Connection) {
  std::lock_guard lock(FMutex);
  const auto entry = std::find_if(FServed.begin(), FServed.end(), [Connection](const TServed& Served) { return Served.Handle == Connection; });
  if (entry != FServed.end()) FServed.erase(entry);
}

bool TServerLifetime::AskOneToGiveWay(const void* Pool, TIdleMark::TClock::duration IdleFor,
                                      TIdleMark::TClock::time_point& AskAgain) {
  const auto now = TIdleMark::TClock::now();
  AskAgain = now + IdleFor;
  // Under the lock: a worker deregisters before it closes the handle, so the shutdown reaches the
  // connection's own.
  std::lock_guard lock(FMutex);
  const TServed* longest = nullptr;
  TIdleMark::TClock::rep longestSince = TIdleMark::Busy;
  for (const TServed& served : FServed) {
    if (served.Mark->Pool != Pool || served.Mark->GiveWay.load()) continue;
    const TIdleMark::TClock::rep since = served.Mark->IdleSince.load();
    if (since < longestSince) {
      longest = &served;
      longestSince = since;
    }
  }
  if (longest == nullptr) return false;
  const TIdleMark::TClock::time_point due = TIdleMark::TClock::time_point(TIdleMark::TClock::duration(longestSince)) + IdleFor;
  if (due > now) {
    AskAgain = due;
    return false;
  }
  // Should it have turned busy meanwhile, it finishes what it does and then ends.
  longest->Mark->GiveWay.store(true);
  EndSocketReceiving(longest->Handle);
  return true;
}
