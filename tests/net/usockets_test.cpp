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
  // The start count of the socket compat layer shows one start: one clean-up succeeds, a second fails.
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  WSADATA data{};
  EXPECT_EQ(WSAStartup(0x0101, &data), 0);
  EXPECT_EQ(MessageOf(USocketsStop), "");
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);  // the stop step cleaned up
}

TEST(USockets, AStopStepWithoutItsStartCallsNoCleanUpAndAStartAfterItNoStartup) {
  EXPECT_EQ(MessageOf(USocketsStop), "");  // count 0 to 1: nothing to clean up, so nothing fails
  USocketsStart();                          // back to 0: Winsock is not started again
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
}

TEST(USockets, StopWinsockWithoutAStartRaisesAndStartWinsockStarts) {
  EXPECT_EQ(MessageOf(StopWinsock), "WSACleanup");
  EXPECT_EQ(MessageOf(StartWinsock), "");
  EXPECT_EQ(MessageOf(StopWinsock), "");
}

}  // namespace
