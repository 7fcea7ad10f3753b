#pragma once

#include <memory>

// What a service manager hears of the running program: ready when this is made, then a watchdog
// ping at half the watchdog's interval from the event loop of the thread that made it, and stopping
// when it goes. The pings come only while that loop serves its notifiers, so a thread held
// elsewhere (a display that stopped answering, a dead lock) goes silent, and the manager restarts
// the process. On Linux the manager is the one that NOTIFY_SOCKET names, and nothing is sent
// without it; on Windows quelt runs as a program of the user's logon, which no service manager
// watches, so a notice sends nothing. Owning thread only; made once the service is ready, freed as
// its end begins.
class TServiceNotice {
public:
  TServiceNotice();
  ~TServiceNotice();
  TServiceNotice(const TServiceNotice&) = delete;
  TServiceNotice& operator=(const TServiceNotice&) = delete;

private:
  struct TState;
  std::unique_ptr<TState> FState;
};
