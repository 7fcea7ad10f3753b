#include "service_notify.h"

#include <chrono>
#include <cstdint>

#include <sys/timerfd.h>
#include <unistd.h>

#include "loop_notifier.h"
#include "service_manager.h"

struct TServiceNotice::TState {
  int Timer = -1;  // a timer descriptor that becomes readable at each ping; -1 without a watchdog
  std::unique_ptr<TLoopNotifier> Pings;
};

TServiceNotice::TServiceNotice() : FState(std::make_unique<TState>()) {
  NotifyServiceManager("READY=1");
  const auto half = WatchdogInterval() / 2;
  if (half <= std::chrono::microseconds::zero()) return;
  int& timer = FState->Timer;
  timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (timer < 0) return;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(half);
  const timespec every{static_cast<time_t>(seconds.count()),
                       static_cast<long>(std::chrono::nanoseconds(half - seconds).count())};
  const itimerspec schedule{every, every};
  timerfd_settime(timer, 0, &schedule, nullptr);
  FState->Pings = std::make_unique<TLoopNotifier>([timer] {
    // The count of expirations is read to make the timer quiet again; pings missed while the loop
    // was held are not made up for.
    std::uint64_t expirations = 0;
    if (read(timer, &expirations, sizeof expirations) == sizeof expirations) NotifyServiceManager("WATCHDOG=1");
  });
  FState->Pings->WatchReadable(timer);
}

TServiceNotice::~TServiceNotice() {
  // The watch ends before its descriptor closes.
  FState->Pings.reset();
  if (FState->Timer >= 0) close(FState->Timer);
  NotifyServiceManager("STOPPING=1");
}
