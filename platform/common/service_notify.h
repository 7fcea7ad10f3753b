#pragma once

#include <chrono>
#include <memory>
#include <string>

class TMessageWindow;

// The service manager's notifications (systemd's, in their documented datagram form): one datagram
// of "NAME=value" lines to the local socket that NOTIFY_SOCKET names, a path or, beginning with '@',
// a name in the abstract namespace. Written here rather than taken from libsystemd: the form is a
// few lines of socket calls, and the executable then needs no further library on systems without
// systemd. Nothing is sent when NOTIFY_SOCKET is unset, so a start by hand or by the desktop's
// autostart tells no one anything.

// Sends State (such as "READY=1") without waiting: a manager whose queue is full misses it. True
// when it was sent. Any thread.
bool NotifyServiceManager(const std::string& State);

// How often the manager's watchdog wants to hear from this process: WATCHDOG_USEC, when it is meant
// for this process (WATCHDOG_PID unset or this process's id); zero when there is no watchdog.
std::chrono::microseconds WatchdogInterval();

// What the manager hears of a running service: ready when this is made, then a watchdog ping at half
// the watchdog's interval from the event loop of the thread that made it, and stopping when it goes.
// The pings come only while that loop serves its message windows, so a thread held elsewhere (an X
// server that stopped answering, a dead lock) goes silent, and the manager restarts the process.
// Owning thread only; made once the service is ready, freed as its end begins.
class TServiceNotice {
public:
  TServiceNotice();
  ~TServiceNotice();
  TServiceNotice(const TServiceNotice&) = delete;
  TServiceNotice& operator=(const TServiceNotice&) = delete;

private:
  int FTimer = -1;  // a timer descriptor that becomes readable at each ping; -1 without a watchdog
  std::unique_ptr<TMessageWindow> FPings;
};
