#pragma once

#include <chrono>
#include <string>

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
