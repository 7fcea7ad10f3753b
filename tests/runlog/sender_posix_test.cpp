#include "sender.h"

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "loopback.h"
#include "udp_listener.h"
#include "wait_until.h"

// The endpoint's time stamp under a time zone set through TZ, which the POSIX C library reads;
// Windows takes the zone from the system's settings instead. And what a connected socket hears of a
// datagram that found no listener, which the test waits for as POSIX shows it (a pending error).

namespace {

TEST(SenderTimeStamp, IsTheLocalTimeIn19Characters) {
  // A zone half an hour off the hour shows that local time is used, not UTC.
  const char* savedZone = std::getenv("TZ");
  const std::string saved = savedZone != nullptr ? savedZone : "";
  setenv("TZ", "QLT-05:30", 1);
  tzset();
  const auto expected = [](std::time_t Utc) {
    const std::time_t shifted = Utc + 5 * 3600 + 30 * 60;
    std::tm local{};
    gmtime_r(&shifted, &local);
    char text[32];
    return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local));
  };
  std::string stamp;
  std::time_t before = 0;
  std::time_t after = 0;
  // A thread of its own, so that no earlier stamp of this second is reused.
  std::thread([&] {
    before = std::time(nullptr);
    stamp = TSender::TimeStamp();
    after = std::time(nullptr);
  }).join();
  if (savedZone != nullptr) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();

  EXPECT_EQ(stamp.size(), 19u);
  EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << stamp;
  EXPECT_TRUE(stamp == expected(before) || stamp == expected(after)) << stamp << " vs " << expected(before);
}

// The system tells a connected socket that a datagram found no listener at its next send, which then
// sends nothing: the run log's first line after its listener came back must arrive all the same.
TEST(SenderForTargetWithoutListener, TheFirstLineAfterTheListenerComesBackArrives) {
  ASSERT_TRUE(StartSockets());
  const int port = loopback::FreePort();
  {
    TSender sender(0);
    sender.TargetHost = "127.0.0.1";
    sender.TargetPort = std::to_string(port);
    sender.OpenForTarget(0);
    ASSERT_TRUE(sender.Opened);
    sender.SendText("to no one");
    const auto listenerMissingTold = [&] {
      bool readable = false;
      bool errorPending = false;
      return SelectSocket(sender.Handle, &readable, nullptr, nullptr, 0, &errorPending) > 0 && errorPending;
    };
    ASSERT_TRUE(WaitUntil(listenerMissingTold, std::chrono::seconds(5)))
        << "the system must have told of the missing listener";
    TUdpListener listener(static_cast<std::uint16_t>(port));
    sender.SendText("the first after");
    const auto received = listener.ReceiveUntilProbe();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].Data, "the first after");
    EXPECT_EQ(sender.StatusText(), "");
  }
  EXPECT_TRUE(StopSockets());
}

}  // namespace
