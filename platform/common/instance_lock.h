#pragma once

#include <cstdint>
#include <string>

// The lock that lets one instance of quelt run per user session (the design's named mutex): taken
// without waiting when this is made and held for as long as this lives. The system releases it when
// its holder ends, killed or not, so the next start takes it. On Linux it is a lock file of that
// name in $XDG_RUNTIME_DIR (or a folder of the user's own); on Windows a mutex in the session's
// local namespace, which a killed holder leaves abandoned, and that counts as free. Started
// programs do not hold it. Owning thread only.
class TInstanceLock {
public:
  enum class TOutcome {
    Taken,          // this instance holds it now
    HeldElsewhere,  // another process holds it: this instance must not run
    Failed,         // it could not be made or taken: the instance runs without the guard
  };

  explicit TInstanceLock(const std::string& Name);
  // Releases the lock.
  ~TInstanceLock();
  TInstanceLock(const TInstanceLock&) = delete;
  TInstanceLock& operator=(const TInstanceLock&) = delete;

  TOutcome Outcome() const { return FOutcome; }

private:
  // The system's handle of the lock, as a number: a descriptor on Linux, a mutex handle on Windows.
  std::intptr_t FHandle;
  TOutcome FOutcome;
};
