#include "line_rate_limit.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The limit on one kind of line, at times the test gives: a burst in each window, the rest counted
// and told with the first line of a later window.
TEST(LineRateLimit, WritesABurstAWindowAndCountsTheRest) {
  TLineRateLimit limit(3, 1s);
  const TLineRateLimit::TClock::time_point t0{};
  const struct {
    const char* Name;
    TLineRateLimit::TClock::duration At;
    bool Written;
    std::uint64_t DroppedBefore;
  } steps[] = {
      {"the first line opens a window", 0ms, true, 0},
      {"second", 10ms, true, 0},
      {"third, the last of the burst", 20ms, true, 0},
      {"dropped", 30ms, false, 0},
      {"dropped at the window's last moment", 999ms, false, 0},
      {"the window has passed: written, with the count", 1000ms, true, 2},
      {"in the new window", 1500ms, true, 0},
      {"a quiet while later, nothing to tell", 5000ms, true, 0},
      {"second of that window", 5001ms, true, 0},
      {"third", 5002ms, true, 0},
      {"dropped", 5003ms, false, 0},
      {"dropped", 5004ms, false, 0},
      {"dropped", 5005ms, false, 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Name);
    std::uint64_t dropped = 99;
    EXPECT_EQ(limit.Admit(t0 + step.At, dropped), step.Written);
    EXPECT_EQ(dropped, step.DroppedBefore);
  }
  // The count of a flood that ended with no line after it, taken once.
  EXPECT_EQ(limit.TakeDropped(), 3u);
  EXPECT_EQ(limit.TakeDropped(), 0u);
  std::uint64_t dropped = 99;
  EXPECT_TRUE(limit.Admit(t0 + 7s, dropped));
  EXPECT_EQ(dropped, 0u);
}

}  // namespace
