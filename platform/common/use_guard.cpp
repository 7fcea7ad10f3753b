#include "use_guard.h"

#include <algorithm>

bool TUseGuard::Enter() {
  if (FEnding.load()) return false;
  std::lock_guard lock(FMutex);
  if (FClosed) return false;
  FInside.push_back(std::this_thread::get_id());
  return true;
}

void TUseGuard::Leave() {
  std::lock_guard lock(FMutex);
  const auto self = std::find(FInside.begin(), FInside.end(), std::this_thread::get_id());
  if (self != FInside.end()) FInside.erase(self);
  // Only an owner in Close waits, and only once the guard is closed; it tests the same state under
  // this lock before it sleeps, so this wake-up cannot fall between its test and its sleep.
  if (FClosed && FInside.empty()) FLeft.notify_all();
}

bool TUseGuard::EndEntries() {
  FEnding.store(true);
  std::lock_guard lock(FMutex);
  const bool wasOpen = !FClosed;
  FClosed = true;
  return wasOpen;
}

void TUseGuard::Close() {
  FEnding.store(true);
  std::unique_lock lock(FMutex);
  FClosed = true;
  // A loop over the state, not a single wait: a wake-up may be spurious.
  FLeft.wait(lock, [this] { return FInside.empty(); });
}

void TUseGuard::Reopen() {
  std::lock_guard lock(FMutex);
  FClosed = false;
  FEnding.store(false);
}

bool TUseGuard::Closed() const {
  std::lock_guard lock(FMutex);
  return FClosed;
}

bool TUseGuard::CallingThreadInside() const {
  std::lock_guard lock(FMutex);
  return std::find(FInside.begin(), FInside.end(), std::this_thread::get_id()) != FInside.end();
}
