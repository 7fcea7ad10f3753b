#include "instance_lock.h"

#include <windows.h>

namespace {

// The design's named mutex: made with no security attributes and not owned, or opened when it
// exists; the name has no namespace prefix, so it lives in the session's local namespace. Started
// programs inherit no handle of it.
HANDLE Open(const std::string& Name) { return CreateMutexA(nullptr, FALSE, Name.c_str()); }

// The wait of no time takes it. A killed owner leaves it abandoned, and this instance owns it then
// as well.
TInstanceLock::TOutcome Take(HANDLE Mutex) {
  if (Mutex == nullptr) return TInstanceLock::TOutcome::Failed;
  switch (WaitForSingleObject(Mutex, 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
      return TInstanceLock::TOutcome::Taken;
    case WAIT_TIMEOUT:
      return TInstanceLock::TOutcome::HeldElsewhere;
    default:
      return TInstanceLock::TOutcome::Failed;
  }
}

HANDLE HandleOf(std::intptr_t Value) { return reinterpret_cast<HANDLE>(Value); }

}  // namespace

TInstanceLock::TInstanceLock(const std::string& Name)
    : FHandle(reinterpret_cast<std::intptr_t>(Open(Name))), FOutcome(Take(HandleOf(FHandle))) {}

TInstanceLock::~TInstanceLock() {
  const HANDLE mutex = HandleOf(FHandle);
  if (mutex == nullptr) return;
  if (FOutcome == TOutcome::Taken) ReleaseMutex(mutex);
  CloseHandle(mutex);
}
