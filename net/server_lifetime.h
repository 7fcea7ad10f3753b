#pragma once

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "use_guard.h"
#include "sockets.h"

class TThread;

// What a served connection tells its pool of itself: since when it has been idle, that is, waiting
// without doing anything its owner counts as work (Busy while it does, and for a connection whose
// owner never says), and whether it was asked to give way. The serving thread writes IdleSince;
// the accept thread reads it and sets GiveWay.
struct TIdleMark {
  using TClock = std::chrono::steady_clock;
  static constexpr TClock::rep Busy = LLONG_MAX;
  std::atomic<TClock::rep> IdleSince{Busy};  // steady_clock ticks
  std::atomic<bool> GiveWay{false};
  const void* Pool = nullptr;  // the accept thread whose worker serves it; set before it registers
};

// The lifetime guard of a listening socket, shared by the socket, its accept threads and their
// workers so that it outlives the socket object. Each open period (an accept thread's creation to
// Close) is a use guard shared by that period's threads: a serving thread enters it before it
// touches the socket object and leaves before it blocks on anything but the listening handle. Close
// ends the period for good (errors met inside are dropped, the listening handle is shut down, Close
// waits for those inside). Workers also hold the serving guard until their connection is freed; the
// socket's destructor cuts their connections and closes it. After that no thread touches the socket,
// its handlers or its owner.
class TServerLifetime {
public:
  // One open period's guard, held by the threads of the period.
  using TPeriod = std::shared_ptr<TUseGuard>;

  // Owner thread, once the period before (if any) has ended. Opens a new period whose accept
  // thread is AcceptThread and returns it.
  TPeriod Open(TThread* AcceptThread);
  // Owner thread. Terminates the open period's accept thread unless it has already ended.
  void TerminateAcceptThread();
  // Owner thread. Ends the open period; false when none was open. Follow with the shutdown of the
  // listening handle and then WaitUntilLeft.
  bool EndPeriod();
  // Owner thread. Waits until no thread is inside the last period.
  void WaitUntilLeft();
  // Owner thread, when the socket is freed (after Close): shuts down the connections still
  // registered and waits until no worker serves.
  void CutAndWaitForWorkers();

  // The accept thread, before it frees itself: it can no longer be terminated through the guard.
  void AcceptThreadEnded(const TThread* AcceptThread);
  // True when the calling thread is inside and the period has ended: its error goes nowhere.
  bool DropsErrorOfCallingThread() const;

  // A worker registers an accepted connection, with its idle mark, while inside, and deregisters it
  // just before the handle is closed.
  void Register(TSocketHandle Connection, TIdleMark* Mark);
  void Deregister(TSocketHandle Connection);

  // The accept thread, while every worker of its Pool is busy and a connection waits to be
  // accepted: asks the connection of the pool that has been idle longest, for IdleFor at least, to
  // give way (its mark says so, and its receiving is shut down, which ends its waits). True when
  // one was asked; AskAgain tells when to ask at the latest: when the next connection will have
  // been idle long enough, or IdleFor from now.
  bool AskOneToGiveWay(const void* Pool, TIdleMark::TClock::duration IdleFor, TIdleMark::TClock::time_point& AskAgain);

private:
  friend class TLifetimeEntry;

  TPeriod LastPeriod() const;

  mutable std::mutex FMutex;
  TPeriod FPeriod;                   // the last period opened; guarded by FMutex
  TThread* FAcceptThread = nullptr;  // of the current period, until it ends; guarded by FMutex
  struct TServed {
    TSocketHandle Handle;
    TIdleMark* Mark;
  };
  std::vector<TServed> FServed;      // guarded by FMutex
  // Entered by workers while inside their period, left once their connection object is freed.
  TUseGuard FServing;
};

// One stay inside a period of the guard, left at the latest when the entry is destroyed. A serving
// entry goes on counting as serving after Leave, until it is destroyed.
class TLifetimeEntry {
public:
  TLifetimeEntry(TServerLifetime& Lifetime, const TServerLifetime::TPeriod& Period, bool Serving = false)
      : FInside(*Period),
        // Never refused: the serving guard closes only once no period is open and no thread inside.
        FServing(FInside && Serving && Lifetime.FServing.Enter() ? &Lifetime.FServing : nullptr) {}
  ~TLifetimeEntry() {
    Leave();
    if (FServing != nullptr) FServing->Leave();
  }
  TLifetimeEntry(const TLifetimeEntry&) = delete;
  TLifetimeEntry& operator=(const TLifetimeEntry&) = delete;

  explicit operator bool() const { return static_cast<bool>(FInside); }
  // Stops touching the socket object; a serving entry goes on counting as serving.
  void Leave() { FInside.Leave(); }

private:
  TUse FInside;
  TUseGuard* const FServing;  // entered, when serving
};
