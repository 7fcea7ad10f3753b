#include "notifier_window.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "loopback.h"
#include "notifier_loop.h"

namespace {

// A UDP socket of the component side on 127.0.0.1, and a plain sender aimed at it.
class MessageWindowUdp : public ::testing::Test {
protected:
  void SetUp() override {
    WSADATA data{};
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    Receiver = OpenSocket(AF_INET, SOCK_DGRAM, 0);
    Sender = OpenSocket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_NE(Receiver, INVALID_SOCKET);
    ASSERT_NE(Sender, INVALID_SOCKET);
    const sockaddr_in address = loopback::Address(0);
    ASSERT_EQ(bind(Receiver, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    Port = LocalPort(Receiver);
  }
  void TearDown() override {
    closesocket(Sender);
    closesocket(Receiver);
    WSACleanup();
  }

  void Send(const std::string& Text) const {
    const sockaddr_in target = loopback::Address(Port);
    ASSERT_EQ(sendto(Sender, Text.data(), static_cast<int>(Text.size()), 0, reinterpret_cast<const sockaddr*>(&target),
                     sizeof target),
              static_cast<int>(Text.size()));
  }
  std::string Read() const {
    char buffer[512];
    const int n = recv(Receiver, buffer, sizeof buffer, 0);
    return n < 0 ? "<error " + std::to_string(WSAGetLastError()) + ">" : std::string(buffer, static_cast<std::size_t>(n));
  }
  // Serves the loop until Runs reaches Count; at most about 5 s.
  static bool ServeUntil(TNotifierLoop& Loop, const int& Runs, int Count) {
    for (int round = 0; round < 50 && Runs < Count; ++round) Loop.Serve(100);
    return Runs >= Count;
  }

  SOCKET Receiver = INVALID_SOCKET;
  SOCKET Sender = INVALID_SOCKET;
  std::uint16_t Port = 0;
};

TEST_F(MessageWindowUdp, ADatagramRunsTheProcedureInsideServeOnTheOwningThread) {
  TNotifierLoop loop;
  int runs = 0;
  std::string seen;
  const std::thread::id owner = std::this_thread::get_id();
  TLoopNotifier window([&] {
    ++runs;
    EXPECT_EQ(std::this_thread::get_id(), owner);
    seen = Read();
  });
  ASSERT_EQ(window.WatchReadable(Receiver), 0);
  EXPECT_EQ(window.Watched(), Receiver);
  EXPECT_EQ(loop.Serve(0), 0);  // nothing arrived, nothing runs
  Send("one");
  ASSERT_TRUE(ServeUntil(loop, runs, 1));
  EXPECT_EQ(seen, "one");
  // Read empty: the next datagram is the next run.
  Send("two");
  ASSERT_TRUE(ServeUntil(loop, runs, 2));
  EXPECT_EQ(seen, "two");
  EXPECT_EQ(loop.Serve(50), 0);
  EXPECT_EQ(runs, 2);
}

TEST_F(MessageWindowUdp, AReceiveThatLeavesDataWaitingIsNotifiedAgain) {
  TNotifierLoop loop;
  int runs = 0;
  std::string seen;
  TLoopNotifier window([&] {
    ++runs;
    seen += Read();
  });
  ASSERT_EQ(window.WatchReadable(Receiver), 0);
  Send("a");
  Send("b");
  ASSERT_TRUE(ServeUntil(loop, runs, 2));
  EXPECT_EQ(seen, "ab");
}

TEST_F(MessageWindowUdp, NoRunOnceTheWindowIsGoneEvenForANotificationAlreadyQueued) {
  TNotifierLoop loop;
  int runs = 0;
  auto window = std::make_unique<TLoopNotifier>([&] { ++runs; });
  ASSERT_EQ(window->WatchReadable(Receiver), 0);
  Send("queued");
  // The notification is posted once the datagram is there; the window goes before it is served.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  MSG message;
  while (!PeekMessageA(&message, NotifierWindow(*window), 0, 0, PM_NOREMOVE) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  window.reset();
  EXPECT_EQ(loop.Serve(100), 0);
  Send("later");
  EXPECT_EQ(loop.Serve(100), 0);
  EXPECT_EQ(runs, 0);
}

TEST_F(MessageWindowUdp, AProcedureMayFreeItsOwnWindow) {
  TNotifierLoop loop;
  int runs = 0;
  std::unique_ptr<TLoopNotifier> window;
  window = std::make_unique<TLoopNotifier>([&] {
    ++runs;
    window.reset();
  });
  ASSERT_EQ(window->WatchReadable(Receiver), 0);
  Send("x");
  ASSERT_TRUE(ServeUntil(loop, runs, 1));
  EXPECT_EQ(window, nullptr);
  Send("y");
  EXPECT_EQ(loop.Serve(100), 0);
  EXPECT_EQ(runs, 1);
}

TEST_F(MessageWindowUdp, AnEndedWatchIsNotServedAndTheSocketReadsOnAsUsual) {
  TNotifierLoop loop;
  int runs = 0;
  TLoopNotifier window([&] { ++runs; });
  ASSERT_EQ(window.WatchReadable(Receiver), 0);
  EXPECT_EQ(window.WatchReadable(INVALID_SOCKET), 0);
  EXPECT_EQ(window.Watched(), INVALID_SOCKET);
  Send("unwatched");
  EXPECT_EQ(loop.Serve(100), 0);
  EXPECT_EQ(runs, 0);
  WSAPOLLFD entry{Receiver, POLLRDNORM, 0};
  ASSERT_EQ(WSAPoll(&entry, 1, 5000), 1);
  EXPECT_EQ(Read(), "unwatched");
}

TEST(MessageWindow, AMessagePostedFromAnotherThreadRunsTheProcedureOnTheOwner) {
  TNotifierLoop loop;
  int runs = 0;
  TLoopNotifier window([&] { ++runs; });
  std::thread([&] { PostMessageA(NotifierWindow(window), WM_CLOSE, 0, 0); }).join();
  EXPECT_EQ(loop.Serve(5000), 1);
  EXPECT_EQ(runs, 1);
}

TEST(NotifierLoop, OneLoopPerThread) {
  TNotifierLoop loop;
  EXPECT_THROW(TNotifierLoop(), std::logic_error);
  std::thread([] { EXPECT_NO_THROW(TNotifierLoop()); }).join();
}

}  // namespace
