#include "usockets.h"

#include <gtest/gtest.h>

namespace {

std::string MessageOf(const std::function<void()>& Step) {
  try {
    Step();
  } catch (const ESocketError& e) {
    return e.what();
  }
  return "";
}

TEST(USockets, StartAndStopStepsStartAndCleanUpWinsockOnce) {
  USocketsStart();
  // The socket facility's start count shows one start: one clean-up succeeds, a second fails.
  EXPECT_TRUE(StopSockets());
  EXPECT_FALSE(StopSockets());
  EXPECT_TRUE(StartSockets());
  EXPECT_EQ(MessageOf(USocketsStop), "");
  EXPECT_FALSE(StopSockets());  // the stop step cleaned up
}

TEST(USockets, AStopStepWithoutItsStartCallsNoCleanUpAndAStartAfterItNoStartup) {
  EXPECT_EQ(MessageOf(USocketsStop), "");  // count 0 to 1: nothing to clean up, so nothing fails
  USocketsStart();                          // back to 0: Winsock is not started again
  EXPECT_FALSE(StopSockets());
}

TEST(USockets, StopWinsockWithoutAStartRaisesAndStartWinsockStarts) {
  EXPECT_EQ(MessageOf(StopWinsock), "WSACleanup");
  EXPECT_EQ(MessageOf(StartWinsock), "");
  EXPECT_EQ(MessageOf(StopWinsock), "");
}

}  // namespace
