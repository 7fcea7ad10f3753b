#include "usender.h"

#include <latch>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "foreign_sender.h"
#include "loopback.h"
#include "udp_listener.h"

namespace {

using TDatagrams = std::vector<TUdpListener::TDatagram>;

const std::string StartMarker = "<!>\r\n";
const std::regex StopLine(R"(\[runlog_tests\] stop @ \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\r\n)");
const std::regex LogLinePrefix(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] )");

// A log line of Text: "[", the 19-character time stamp, "] ", Text, CR LF.
void ExpectLogLine(const std::string& Datagram, const std::string& Text) {
  ASSERT_EQ(Datagram.size(), 24 + Text.size()) << Datagram;
  EXPECT_TRUE(std::regex_match(Datagram.substr(0, 22), LogLinePrefix)) << Datagram;
  EXPECT_EQ(Datagram.substr(22), Text + "\r\n");
}

// The run log's listener on its fixed port, as a log viewer beside quelt would have it, alone or
// beside another program's sender on the machine; each case takes only what its LogSender sent.
class USender : public ::testing::TestWithParam<TNeighbours> {
protected:
  void SetUp() override {
    try {
      Log = std::make_unique<TUdpListener>(19800);
    } catch (const std::exception& e) {
      FAIL() << e.what() << " (is another log listener running?)";
    }
    if (GetParam() == TNeighbours::ForeignSender) Foreign = std::make_unique<TForeignSender>(19800);
  }

  void TearDown() override {
    if (Foreign) {
      EXPECT_GT(Log->Dropped(), 0u) << "the foreign datagrams must have reached the listener";
    }
  }

  // The unit's start step; from here on the listener takes only the datagrams of LogSender's socket
  // (port 0 when it has none, which no datagram comes from).
  void Start() {
    USenderStart();
    Log->TakeOnlyFromPort(LogSender()->Handle >= 0 ? LocalPort(LogSender()->Handle) : 0);
  }

  std::unique_ptr<TUdpListener> Log;
  std::unique_ptr<TForeignSender> Foreign;
};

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

  LogLine("");
  LogRaw("");
  LogRaw("\r\nhtml=slides\r\nmp4=video\r\n");
  LogLine("OPEN clip.mp4");
  USenderStop();
  EXPECT_EQ(LogSender(), nullptr);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR) << "the stop step cleans up the start step's Winsock start";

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
