#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Keeps threads from using what their owner has ended. A thread enters before it touches what the
// guard keeps and leaves after; the owner closes the guard (no more entries) and sleeps until every
// thread inside has left, after which it may free what was guarded.
// A guard is freed only by the last one who can reach it: one handed to threads is owned jointly
// with them (shared_ptr); one that threads find by name up to the exit (the run log's) lives in
// storage that is never destroyed.
// Enter, Leave and the questions: any thread (Leave on the thread that entered). EndEntries, Close
// and Reopen: the owner, never from inside (Close would wait for itself).
class TUseGuard {
public:
  TUseGuard() = default;  // open
  TUseGuard(const TUseGuard&) = delete;
  TUseGuard& operator=(const TUseGuard&) = delete;

  // True while the guard is open: the calling thread is then inside until its Leave, and may touch
  // what the guard keeps. False once the owner has closed it: the caller must not touch it.
  bool Enter();
  // Ends one successful Enter of the calling thread. The last thread to leave a closed guard wakes
  // the owner's Close; it notifies under the lock, so the owner may free the guard as soon as Close
  // returns.
  void Leave();

  // From here on Enter is false; false when the guard was closed already. For an owner whose
  // threads may be blocked inside: it wakes them after this, then waits in Close.
  bool EndEntries();
  // Ends the entries if they have not ended yet, then sleeps (no spinning) until every thread that
  // entered has left.
  void Close();
  // After Close: lets threads enter again.
  void Reopen();

  bool Closed() const;
  // True when the calling thread has entered and not yet left.
  bool CallingThreadInside() const;

private:
  mutable std::mutex FMutex;
  std::condition_variable FLeft;  // the last thread inside a closed guard has left
  bool FClosed = false;
  // Set by the owner before it takes the lock to end the entries: threads that keep entering see
  // it without the lock and stay out, so that they cannot keep the owner from the lock (a mutex
  // is not fair, and the threads library of Windows builds lets such threads starve it).
  std::atomic<bool> FEnding{false};
  std::vector<std::thread::id> FInside;  // one element per entry not yet left
};

// One stay of the calling thread inside a guard: entered on construction when the guard is open,
// left at the latest on destruction. Used on one thread.
class TUse {
public:
  explicit TUse(TUseGuard& Guard) : FGuard(Guard), FInside(Guard.Enter()) {}
  ~TUse() { Leave(); }
  TUse(const TUse&) = delete;
  TUse& operator=(const TUse&) = delete;

  // True while inside: what the guard keeps may be touched.
  explicit operator bool() const { return FInside; }
  // Leaves early, before the stay's scope ends; nothing once left.
  void Leave() {
    if (FInside) FGuard.Leave();
    FInside = false;
  }

private:
  TUseGuard& FGuard;
  bool FInside;
};
