#include "sockets.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "loopback.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

// A component-side socket connected to a plain peer on 127.0.0.1.
class WinsockWake : public ::testing::Test {
protected:
  void SetUp() override {
    WSADATA data{};
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    Socket = OpenSocket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(Socket, INVALID_SOCKET);
    const sockaddr_in address = loopback::Address(Listener.Port());
    ASSERT_EQ(connect(Socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    Peer = Listener.Accept();
    ASSERT_TRUE(Peer.Valid());
  }
  void TearDown() override {
    closesocket(Socket);
    WSACleanup();
  }

  loopback::TListener Listener;
  loopback::TFd Peer;
  SOCKET Socket = INVALID_SOCKET;
};

TEST_F(WinsockWake, EndsASelectWithoutLimitInAnotherThreadAndTheSocketThenReadsAsEnded) {
  std::atomic<int> result{-2};
  bool readable = false;
  std::thread waiter([&] { result = SelectSocket(Socket, &readable, nullptr, nullptr, -1); });
  // The waiter is inside its wait: nothing has come, so it has not returned.
  EXPECT_FALSE(WaitUntil([&] { return result.load() != -2; }, 100ms));
  WakeSocketWaiters(Socket);
  EXPECT_TRUE(WaitUntil([&] { return result.load() != -2; }, 5s));
  waiter.join();
  EXPECT_EQ(result.load(), 1);
  EXPECT_TRUE(readable);
  // A receive returns at once and gives no data: the end, or the shut-down socket's error.
  char byte;
  const int received = recv(Socket, &byte, 1, 0);
  EXPECT_LE(received, 0);
  if (received < 0) {
    EXPECT_NE(WSAGetLastError(), WSAEWOULDBLOCK);
  }
  // And the wait after it is over at once too.
  EXPECT_EQ(SelectSocket(Socket, &readable, nullptr, nullptr, -1), 1);
  // The peer sees the end of the connection.
  EXPECT_TRUE(loopback::PeerEnded(Peer.Get()));
}

TEST_F(WinsockWake, EndsAPeekThatWaitsForMoreBytes) {
  ASSERT_EQ(SetSocketReceiveTimeOut(Socket, 0), 0);
  loopback::SendAll(Peer.Get(), "ab");
  std::atomic<int> peeked{-2};
  std::thread waiter([&] {
    char buffer[4];
    peeked = PeekWaitingFor(Socket, buffer, 4);
  });
  EXPECT_FALSE(WaitUntil([&] { return peeked.load() != -2; }, 100ms));
  WakeSocketWaiters(Socket);
  EXPECT_TRUE(WaitUntil([&] { return peeked.load() != -2; }, 5s));
  waiter.join();
  EXPECT_LT(peeked.load(), 4);
}

TEST(WinsockWakeListener, EndsAWaitForAConnectionAndTheAcceptThenFailsAtOnce) {
  WSADATA data{};
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  const SOCKET listener = OpenSocket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in address = loopback::Address(0);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  std::atomic<int> result{-2};
  bool readable = false;
  std::thread waiter([&] { result = SelectSocket(listener, &readable, nullptr, nullptr, -1); });
  EXPECT_FALSE(WaitUntil([&] { return result.load() != -2; }, 100ms));
  WakeSocketWaiters(listener);
  EXPECT_TRUE(WaitUntil([&] { return result.load() != -2; }, 5s));
  waiter.join();
  EXPECT_EQ(result.load(), 1);
  EXPECT_EQ(AcceptSocket(listener, nullptr, nullptr, false), INVALID_SOCKET);
  closesocket(listener);
  WSACleanup();
}

TEST(WinsockSockets, AFreshSocketWithTheNumberOfAWokenOneWaitsAsUsual) {
  WSADATA data{};
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  const SOCKET first = OpenSocket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_NE(first, INVALID_SOCKET);
  WakeSocketWaiters(first);
  closesocket(first);
  // Handle numbers come back: find a socket that got the same one.
  SOCKET again = INVALID_SOCKET;
  std::vector<SOCKET> others;
  for (int i = 0; i < 64; ++i) {
    const SOCKET s = OpenSocket(AF_INET, SOCK_DGRAM, 0);
    if (s == first) {
      again = s;
      break;
    }
    others.push_back(s);
  }
  if (again != INVALID_SOCKET) {
    bool readable = false;
    EXPECT_EQ(SelectSocket(again, &readable, nullptr, nullptr, 20), 0);
    EXPECT_FALSE(readable);
    closesocket(again);
  }
  for (const SOCKET s : others) closesocket(s);
  WSACleanup();
  if (again == INVALID_SOCKET) GTEST_SKIP() << "the system gave the number out to no new socket";
}

TEST(WinsockSockets, OpenSocketAndAcceptSocketMakeHandlesThatAreNotInherited) {
  WSADATA data{};
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  const SOCKET listener = OpenSocket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in any = loopback::Address(0);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  const loopback::TFd client = loopback::Connect(LocalPort(listener));
  ASSERT_TRUE(client.Valid());
  const SOCKET accepted = AcceptSocket(listener, nullptr, nullptr, false);
  ASSERT_NE(accepted, INVALID_SOCKET);
  for (const SOCKET s : {listener, accepted}) {
    DWORD flags = 0;
    ASSERT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(s), &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
  }
  closesocket(accepted);
  closesocket(listener);
  WSACleanup();
}

TEST(WinsockSockets, AReceiveTimeOutEndsABlockingReceive) {
  WSADATA data{};
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  loopback::TListener listener;
  const SOCKET s = OpenSocket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in address = loopback::Address(listener.Port());
  ASSERT_EQ(connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const loopback::TFd peer = listener.Accept();
  ASSERT_EQ(SetSocketReceiveTimeOut(s, 100), 0);
  char byte;
  EXPECT_EQ(recv(s, &byte, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
  closesocket(s);
  WSACleanup();
}

}  // namespace
