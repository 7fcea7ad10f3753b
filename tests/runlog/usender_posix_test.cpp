#include "usender.h"

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "usender_fixture.h"

// The run log unit's case that needs a process limit of POSIX: no descriptor can be made.

namespace {

TEST_P(USender, WhenLogSenderCannotOpenEveryCallIsDropped) {
  // The sanitizers' checks need descriptors of their own the first time they meet a class, so the
  // endpoint's class is met before none can be made, and so is the listener's reading thread: a
  // probe has passed through it once it comes back. Port 0 sends nothing, so only the probe counts.
  TSender(0).Open(0);
  Log->TakeOnlyFromPort(0);
  EXPECT_TRUE(Log->ReceiveUntilProbe().empty());
  // No descriptor can be made while the limit sits at the lowest free number.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int lowestFree = dup(0);
  ASSERT_GE(lowestFree, 0);
  close(lowestFree);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  Start();
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

  ASSERT_NE(LogSender(), nullptr);
  EXPECT_FALSE(LogSender()->Opened);
  EXPECT_EQ(LogSender()->LastError, -1);
  LogLine("dropped");
  LogRaw("dropped");
  EXPECT_EQ(LogSender()->StatusText(), "");
  USenderStop();
  EXPECT_TRUE(Log->ReceiveUntilProbe().empty());
}

}  // namespace
