#include "service_notify.h"

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "notify_listener.h"
#include "notifier_loop.h"
#include "scoped_variable.h"
#include "service_manager.h"

namespace {

using namespace std::chrono_literals;

TEST(ServiceNotify, ReachesAPathOrAnAbstractNameAndNothingElse) {
  for (const bool abstract : {false, true}) {
    SCOPED_TRACE(abstract ? "abstract name" : "socket file");
    TNotifyListener manager(abstract);
    const TScopedVariable socket("NOTIFY_SOCKET", manager.Name());
    EXPECT_TRUE(NotifyServiceManager("READY=1"));
    EXPECT_EQ(manager.Receive(5s), "READY=1");
  }
  TNotifyListener manager;
  const struct {
    const char* Name;
    std::optional<std::string> Value;
  } unreachable[] = {
      {"unset", std::nullopt},
      {"empty", ""},
      {"relative name", "notify"},
      {"no socket there", manager.Name() + ".missing"},
      {"bare @", "@"},
  };
  for (const auto& row : unreachable) {
    SCOPED_TRACE(row.Name);
    const TScopedVariable socket("NOTIFY_SOCKET", row.Value);
    EXPECT_FALSE(NotifyServiceManager("READY=1"));
  }
  EXPECT_FALSE(manager.Receive(0ms).has_value()) << "none of those reached the socket";
}

TEST(ServiceNotify, WatchdogIntervalIsThisProcesssOnly) {
  const std::string self = std::to_string(getpid());
  const struct {
    const char* Name;
    std::optional<std::string> Microseconds;
    std::optional<std::string> Pid;
    std::chrono::microseconds Expected;
  } rows[] = {
      {"no watchdog", std::nullopt, std::nullopt, 0us},
      {"for any process", "10000000", std::nullopt, 10s},
      {"for this process", "250000", self, 250ms},
      {"for another process", "10000000", std::to_string(getppid()), 0us},
      {"not a number", "ten", std::nullopt, 0us},
      {"trailing text", "100x", std::nullopt, 0us},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const TScopedVariable interval("WATCHDOG_USEC", row.Microseconds);
    const TScopedVariable pid("WATCHDOG_PID", row.Pid);
    EXPECT_EQ(WatchdogInterval(), row.Expected);
  }
}

// The notice on a thread with a plain poll loop, as the main thread's loop would serve it.
TEST(ServiceNotice, ReadyThenPingsOnlyWhileTheLoopIsServedThenStopping) {
  TNotifierLoop loop;
  TNotifyListener manager;
  const TScopedVariable socket("NOTIFY_SOCKET", manager.Name());
  const TScopedVariable interval("WATCHDOG_USEC", "100000");  // a ping every 50 ms
  const TScopedVariable pid("WATCHDOG_PID", std::nullopt);
  {
    const TServiceNotice notice;
    EXPECT_EQ(manager.Receive(5s), "READY=1");
    // A loop that is not served sends nothing, however many pings fall due meanwhile.
    EXPECT_FALSE(manager.Receive(300ms).has_value());
    for (int ping = 0; ping < 3; ++ping) {
      SCOPED_TRACE(ping);
      EXPECT_EQ(loop.Serve(5000), 1);
      EXPECT_EQ(manager.Receive(5s), "WATCHDOG=1");
      EXPECT_FALSE(manager.Receive(0ms).has_value()) << "pings that fell due together are one";
    }
  }
  EXPECT_EQ(manager.Receive(5s), "STOPPING=1");
  EXPECT_EQ(loop.Serve(200), 0) << "no watch is left";
}

TEST(ServiceNotice, WithoutAWatchdogOnlyReadyAndStopping) {
  TNotifierLoop loop;
  TNotifyListener manager;
  const TScopedVariable socket("NOTIFY_SOCKET", manager.Name());
  const TScopedVariable interval("WATCHDOG_USEC", std::nullopt);
  {
    const TServiceNotice notice;
    EXPECT_EQ(manager.Receive(5s), "READY=1");
    EXPECT_EQ(loop.Serve(300), 0);
  }
  EXPECT_EQ(manager.Receive(5s), "STOPPING=1");
  EXPECT_FALSE(manager.Receive(0ms).has_value());
}

}  // namespace
