#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "winsock.h"

class TThread;

// The lifetime guard of a listening socket, shared (shared_ptr) by the socket, its accept threads
// and their workers, so that it outlives the socket object.
//
// Each open period (from the creation of an accept thread to Close) has a number. A serving thread
// enters the guard with its period's number before it touches the socket object (its handle, its
// fields, Check and OnError, Accept up to the hand-off to OnAccept), and only while that period is
// open; it leaves before it blocks in anything but a call on the listening handle. Close ends the
// period: no more entries, errors met from then on by threads inside are dropped, the listening
// handle is shut down so that their waits end, and Close waits until they have left. Workers also
// count as serving from their entry until the connection object is freed; the socket's destructor
// cuts their connections and waits for that count to reach 0. After that, no thread touches the
// socket object, its handlers or its owner.
class TServerLifetime {
public:
  using TPeriod = std::uint64_t;

  // Owner thread. Opens a new period whose accept thread is AcceptThread; returns its number.
  TPeriod Open(TThread* AcceptThread);
  // Owner thread. Terminates the open period's accept thread unless it has already ended.
  void TerminateAcceptThread();
  // Owner thread. Ends the open period; false when none was open. Follow with the shutdown of the
  // listening handle and then WaitUntilLeft.
  bool EndPeriod();
  // Owner thread. Waits until no thread is inside.
  void WaitUntilLeft();
  // Owner thread, when the socket is freed (after Close): shuts down the connections still
  // registered and waits until no worker serves.
  void CutAndWaitForWorkers();

  // Serving threads. Enter is false when Period has ended; Serving makes the entry count as
  // serving as well, until EndServing.
  bool Enter(TPeriod Period, bool Serving);
  void Leave();
  void EndServing();
  // The accept thread, before it frees itself: it can no longer be terminated through the guard.
  void AcceptThreadEnded(const TThread* AcceptThread);
  // True when the calling thread is inside and the period has ended: its error goes nowhere.
  bool DropsErrorOfCallingThread() const;

  // A worker registers an accepted connection while inside, and deregisters it just before the
  // handle is closed.
  void Register(SOCKET Connection);
  void Deregister(SOCKET Connection);

private:
  mutable std::mutex FMutex;
  std::condition_variable FChanged;
  TPeriod FPeriod = 0;
  bool FOpen = false;
  TThread* FAcceptThread = nullptr;  // of the current period, until it ends
  std::vector<std::thread::id> FInside;
  int FServing = 0;
  std::vector<SOCKET> FServed;
};

// One stay inside the guard, left at the latest when the entry is destroyed.
class TLifetimeEntry {
public:
  TLifetimeEntry(TServerLifetime& Lifetime, TServerLifetime::TPeriod Period, bool Serving = false)
      : FLifetime(Lifetime), FInside(Lifetime.Enter(Period, Serving)), FServing(FInside && Serving) {}
  ~TLifetimeEntry() {
    Leave();
    if (FServing) FLifetime.EndServing();
  }
  TLifetimeEntry(const TLifetimeEntry&) = delete;
  TLifetimeEntry& operator=(const TLifetimeEntry&) = delete;

  explicit operator bool() const { return FInside; }
  // Stops touching the socket object; a serving entry goes on counting as serving.
  void Leave() {
    if (FInside) FLifetime.Leave();
    FInside = false;
  }

private:
  TServerLifetime& FLifetime;
  bool FInside;
  bool FServing;
};
