#include "close_request.h"

#include <thread>

#include <gtest/gtest.h>

#include "loop_notifier.h"
#include "notifier_loop.h"

namespace {

// Serves the loop until Runs reaches Count; at most about 5 s.
bool ServeUntil(TNotifierLoop& Loop, const int& Runs, int Count) {
  for (int round = 0; round < 50 && Runs < Count; ++round) Loop.Serve(100);
  return Runs >= Count;
}

// The requests are the process's own; each test leaves none behind.
TEST(CloseRequest, APostFromAnotherThreadReachesTheWatchOnItsThread) {
  TCloseRequest::Create();
  TNotifierLoop loop;
  int runs = 0;
  const std::thread::id owner = std::this_thread::get_id();
  const auto watch = TCloseRequest::Watch([&] {
    ++runs;
    EXPECT_EQ(std::this_thread::get_id(), owner);
  });
  EXPECT_EQ(loop.Serve(0), 0);
  std::thread(TCloseRequest::Post).join();
  ASSERT_TRUE(ServeUntil(loop, runs, 1));
  EXPECT_EQ(loop.Serve(50), 0);
  EXPECT_EQ(runs, 1);
}

TEST(CloseRequest, APostBeforeTheWatchWaitsForIt) {
  TCloseRequest::Create();
  std::thread(TCloseRequest::Post).join();
  TNotifierLoop loop;
  int runs = 0;
  const auto watch = TCloseRequest::Watch([&] { ++runs; });
  ASSERT_TRUE(ServeUntil(loop, runs, 1));
  EXPECT_EQ(loop.Serve(50), 0);
  EXPECT_EQ(runs, 1);
}

TEST(CloseRequest, PostsThatComeTogetherRunTheRequestOnceAndALaterPostAgain) {
  TCloseRequest::Create();
  TNotifierLoop loop;
  int runs = 0;
  const auto watch = TCloseRequest::Watch([&] { ++runs; });
  std::thread posters[] = {std::thread(TCloseRequest::Post), std::thread(TCloseRequest::Post),
                           std::thread(TCloseRequest::Post)};
  for (std::thread& poster : posters) poster.join();
  ASSERT_TRUE(ServeUntil(loop, runs, 1));
  EXPECT_EQ(loop.Serve(50), 0);
  EXPECT_EQ(runs, 1);
  std::thread(TCloseRequest::Post).join();
  ASSERT_TRUE(ServeUntil(loop, runs, 2));
  EXPECT_EQ(runs, 2);
}

}  // namespace
