#include "usender.h"

#include <latch>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "socket_checks.h"
#include "usender_fixture.h"

namespace {

INSTANTIATE_TEST_SUITE_P(, USender, ::testing::Values(TNeighbours::Alone, TNeighbours::ForeignSender),
                         [](const auto& Info) { return NeighboursName(Info.param); });

TEST_P(USender, ARunSendsTheStartMarkerFirstItsCallsAndTheStopLineLast) {
  Start();
  TSender* sender = LogSender();
  ASSERT_NE(sender, nullptr);
  EXPECT_EQ(sender->DefaultPort, 0);
  EXPECT_EQ(sender->TargetHost, "127.0.0.1");
  EXPECT_EQ(sender->TargetPort, "19800");
  EXPECT_FALSE(sender->OnReceive);
  ASSERT_TRUE(sender->Opened);
  const std::uint16_t port = LocalPort(sender->Handle);
  EXPECT_NE(port, 0);
  // Only the log listener reaches the socket: it is bound to the listener's loopback address and
  // connected to the listener.
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(sender->Handle, reinterpret_cast<sockaddr*>(&address), &length), 0);
  EXPECT_EQ(address.sin_addr.s_addr, inet_addr("127.0.0.1"));
  length = sizeof address;
  ASSERT_EQ(getpeername(sender->Handle, reinterpret_cast<sockaddr*>(&address), &length), 0);
  EXPECT_EQ(address.sin_addr.s_addr, inet_addr("127.0.0.1"));
  EXPECT_EQ(ntohs(address.sin_port), 19800);

  LogLine("");
  LogRaw("");
  LogRaw("\r\nhtml=slides\r\nmp4=video\r\n");
  LogLine("OPEN clip.mp4");
  USenderStop();
  EXPECT_EQ(LogSender(), nullptr);

  const TDatagrams received = Log->ReceiveUntilProbe();
  ASSERT_EQ(received.size(), 6u);
  for (const auto& datagram : received) EXPECT_EQ(datagram.SourcePort, port);
  EXPECT_EQ(received[0].Data, StartMarker);
  EXPECT_EQ(received[1].Data.size(), 24u);
  ExpectLogLine(received[1].Data, "");
  EXPECT_EQ(received[2].Data, "");
  EXPECT_EQ(received[3].Data, "\r\nhtml=slides\r\nmp4=video\r\n");
  ExpectLogLine(received[4].Data, "OPEN clip.mp4");
  EXPECT_TRUE(std::regex_match(received[5].Data, StopLine)) << received[5].Data;

  // Asked last, once the listener and its neighbour are gone: on Windows the question gives back
  // every start for a moment, and a process's last clean-up closes all its sockets.
  if (Foreign) {
    EXPECT_GT(Log->Dropped(), 0u) << "the foreign datagrams must have reached the listener";
  }
  Foreign.reset();
  Log.reset();
  EXPECT_TRUE(socket_checks::OnlyThePeersHoldWinsock()) << "the stop step cleans up the start step's Winsock start";
}

TEST_P(USender, LoggingBeforeTheStartOrAfterTheStopSendsNothing) {
  LogLine("before the start");
  LogRaw("before the start");
  Start();
  USenderStop();
  LogLine("after the stop");
  LogRaw("after the stop");

  const TDatagrams received = Log->ReceiveUntilProbe();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].Data, StartMarker);
  EXPECT_TRUE(std::regex_match(received[1].Data, StopLine));
}

TEST_P(USender, ManyThreadsLoggingAtOnceGiveWholeDatagramsOnly) {
  constexpr int Threads = 8;
  constexpr int Lines = 40;
  const auto text = [](int Thread, int Line) {
    return "thread " + std::to_string(Thread) + " line " + std::to_string(Line) + " " +
           std::string(100, static_cast<char>('a' + Thread));
  };
  Start();
  const std::uint16_t port = LocalPort(LogSender()->Handle);
  std::latch start(Threads);
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int line = 0; line < Lines; ++line) LogLine(text(t, line));
    });
  // Read while they send, so that the listener's queue never fills.
  TDatagrams received;
  while (received.size() < 1 + Threads * Lines) {
    std::optional<TUdpListener::TDatagram> datagram = Log->Receive();
    if (!datagram) break;
    received.push_back(std::move(*datagram));
  }
  for (auto& thread : threads) thread.join();
  USenderStop();
  const TDatagrams rest = Log->ReceiveUntilProbe();

  ASSERT_EQ(received.size(), 1u + Threads * Lines);
  EXPECT_EQ(received[0].Data, StartMarker);
  const std::regex line(R"(thread (\d) line (\d+) ([a-z]{100}))");
  std::vector<int> nextLine(Threads, 0);
  for (std::size_t i = 1; i < received.size(); ++i) {
    const std::string& data = received[i].Data;
    EXPECT_EQ(received[i].SourcePort, port);
    std::smatch parts;
    const std::string body = data.size() > 24 ? data.substr(22, data.size() - 24) : "";
    ASSERT_TRUE(std::regex_match(body, parts, line)) << data;
    const int thread = std::stoi(parts[1]);
    ASSERT_LT(thread, Threads);
    // One thread's lines come in the order of its sends, each whole.
    EXPECT_EQ(std::stoi(parts[2]), nextLine[thread]) << data;
    ExpectLogLine(data, text(thread, nextLine[thread]));
    ++nextLine[thread];
  }
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_TRUE(std::regex_match(rest[0].Data, StopLine));
}

TEST_P(USender, LoggingThatRacesTheStopStepIsASafeNoOp) {
  constexpr int Threads = 6;
  constexpr int Calls = 50;
  // A few rounds, each with a fresh LogSender, meet the stop step at different points.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Start();
    const std::uint16_t port = LocalPort(LogSender()->Handle);
    std::latch go(Threads + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
      threads.emplace_back([&go, t] {
        go.arrive_and_wait();
        for (int call = 0; call < Calls; ++call) {
          const std::string text = "thread " + std::to_string(t) + " call " + std::to_string(call);
          if (call % 2 == 0) LogLine(text);
          else LogRaw(text + "\r\n");
        }
      });
    go.arrive_and_wait();
    USenderStop();
    for (auto& thread : threads) thread.join();

    const TDatagrams received = Log->ReceiveUntilProbe();
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received.front().Data, StartMarker);
    EXPECT_TRUE(std::regex_match(received.back().Data, StopLine)) << "the stop line must be the last datagram";
    // Even calls were log lines, odd ones raw texts; each arrives whole.
    const std::regex whole(R"((\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] )?thread \d call (\d+)\r\n)");
    for (std::size_t i = 1; i + 1 < received.size(); ++i) {
      EXPECT_EQ(received[i].SourcePort, port);
      std::smatch parts;
      ASSERT_TRUE(std::regex_match(received[i].Data, parts, whole)) << received[i].Data;
      EXPECT_EQ(parts[1].matched, std::stoi(parts[2]) % 2 == 0) << received[i].Data;
    }
  }
}

}  // namespace
