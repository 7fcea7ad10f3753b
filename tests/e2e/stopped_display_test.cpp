// quelt against an X server that stops answering (stopped with SIGSTOP, as a hung display server
// would be): the end and the controllers must not wait for it. Also the end under a storm of the
// ending signals, with the server answering and stopped: the storm must not stretch it.

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "controller.h"
#include "quelt_process.h"
#include "udp_listener.h"
#include "wait_until.h"
#include "x_client.h"
#include "xvfb_server.h"

using namespace std::chrono_literals;

namespace {

constexpr unsigned short CommandPort = 10080;
const std::regex Reply("HTTP/1\\.1 200 OK\r\n[^]*\r\n\r\nOK\r\n");

// A private X server that the test can stop; it runs on again when the object goes, whatever the
// test's outcome, so that the server itself can end.
class TStoppableXvfb : public TXvfbServer {
public:
  ~TStoppableXvfb() { Continue(); }
  void Stop() const { kill(Pid(), SIGSTOP); }
  void Continue() const { kill(Pid(), SIGCONT); }
};

// quelt with its window up on a private X server, and the run log's listener.
class StoppedDisplay : public ::testing::Test {
protected:
  void SetUp() override { StartQuelt(); }
  void TearDown() override { Xvfb.Continue(); }

  void StartQuelt() {
    Quelt = std::make_unique<TQueltProcess>(Folder.Executable(), Xvfb.Display(), Folder.SessionFolder());
    Log.TakeOnlyFromProcess(Quelt->Pid());
    const TXClient x(Xvfb.Display());
    ASSERT_TRUE(WaitUntil([&] { return !x.FindByTitle("fmIndex").empty(); }, 10s)) << Quelt->Stderr();
    ASSERT_TRUE(std::regex_match(Converse(CommandPort, "\r\n", 5s), Reply));
    // The start's datagrams, up to the empty line's log line.
    ASSERT_FALSE(Log.ReceiveUntil("[", 5s).empty());
  }

  // The end that Ask asks for, timed from the asking to the exit: an orderly one (exit code 0) while
  // the server answers, one cut short at its deadline (1) while it is stopped.
  void ExpectEndWithinFiveSeconds(const std::function<void()>& Ask, bool ServerStopped) {
    const auto asked = std::chrono::steady_clock::now();
    Ask();
    const auto status = Quelt->WaitForExit(10s);
    ASSERT_TRUE(status.has_value()) << "quelt did not end";
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), ServerStopped ? 1 : 0);
    const auto end = Log.ReceiveUntil("[quelt] stop @", 2s);
    ASSERT_FALSE(end.empty());
    EXPECT_EQ(end.back().rfind("[quelt] stop @ ", 0), 0u) << "the stop line is still sent, and last";
    EXPECT_FALSE(Log.ReceiveData(300ms).has_value());
  }

  TStoppableXvfb Xvfb;
  TUdpListener Log{19800};
  TStagedFolder Folder;
  std::unique_ptr<TQueltProcess> Quelt;
};

TEST_F(StoppedDisplay, EachEndingSignalEndsQueltWithinFiveSeconds) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    if (!Quelt) StartQuelt();
    Xvfb.Stop();
    ExpectEndWithinFiveSeconds([&] { Quelt->Signal(signal); }, true);
    Xvfb.Continue();
    Quelt.reset();
  }
}

// TERM, INT and HUP in turn at about 300 000 a second from the first signal until quelt has gone.
TEST_F(StoppedDisplay, ASignalStormDoesNotStretchTheEnd) {
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "X server stopped" : "X server answering");
    if (!Quelt) StartQuelt();
    if (stopped) Xvfb.Stop();
    std::unique_ptr<TChildProcess> storm;
    ExpectEndWithinFiveSeconds(
        [&] {
          storm = std::make_unique<TChildProcess>(
              std::vector<std::string>{QUELT_SIGNAL_STORM, std::to_string(Quelt->Pid()), "300000", "20000"});
        },
        stopped);
    const auto stormed = storm->WaitForExit(5s);
    ASSERT_TRUE(stormed.has_value());
    EXPECT_TRUE(WIFEXITED(*stormed) && WEXITSTATUS(*stormed) == 0) << "the storm did not see quelt end: " << storm->Stderr();
    Xvfb.Continue();
    Quelt.reset();
  }
}

// Every pool worker busy with a CLOSE while the X server is stopped: each waits out the time limit
// of player control (a second), and a controller without commands still gets its reply soon after.
TEST_F(StoppedDisplay, CloseLinesDoNotHoldTheWorkersBeyondTheTimeLimitOfPlayerControl) {
  Xvfb.Stop();
  std::vector<std::thread> closers;
  std::vector<std::string> replies(10);
  for (std::size_t i = 0; i < replies.size(); ++i)
    closers.emplace_back([&, i] { replies[i] = Converse(CommandPort, "CLOSE \r\n\r\n", 10s); });
  // Every worker has its CLOSE line (logged just before the players are looked for).
  int closing = 0;
  while (closing < 10)
    if (const auto datagram = Log.ReceiveData(5s)) closing += datagram->find("] cmd=CLOSE\r\n") != std::string::npos;
    else break;
  ASSERT_EQ(closing, 10);
  const auto asked = std::chrono::steady_clock::now();
  const std::string plain = Converse(CommandPort, "\r\n", 10s);
  const auto waited = std::chrono::steady_clock::now() - asked;
  for (auto& closer : closers) closer.join();
  EXPECT_TRUE(std::regex_match(plain, Reply)) << plain;
  EXPECT_LT(waited, 4s) << "a command-free controller waited for the stopped X server";
  for (const std::string& reply : replies) EXPECT_TRUE(std::regex_match(reply, Reply)) << reply;
  Xvfb.Continue();
  EXPECT_TRUE(std::regex_match(Converse(CommandPort, "CLOSE \r\n\r\n", 5s), Reply)) << "serving again";
}

}  // namespace
