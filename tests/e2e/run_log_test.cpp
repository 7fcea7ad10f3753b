#include <chrono>
#include <csignal>
#include <regex>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "quelt_process.h"
#include "controller.h"
#include "foreign_sender.h"
#include "udp_listener.h"
#include "wait_until.h"
#include "x_client.h"
#include "xvfb_server.h"

using namespace std::chrono_literals;

namespace {

const std::regex StopLine(R"(\[quelt\] stop @ \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\r\n)");

// The datagrams of one run, from its start marker to its stop line.
void ExpectWholeRun(const std::vector<std::string>& Datagrams) {
  ASSERT_GE(Datagrams.size(), 2u);
  EXPECT_EQ(Datagrams.front(), "<!>\r\n");
  EXPECT_TRUE(std::regex_match(Datagrams.back(), StopLine)) << Datagrams.back();
}

// The run log's listener on its fixed port, alone or beside another program's sender on the
// machine; each case takes only what the quelt processes it started sent.
class RunLog : public ::testing::TestWithParam<TNeighbours> {
protected:
  void SetUp() override {
    if (GetParam() == TNeighbours::ForeignSender) Foreign = std::make_unique<TForeignSender>(19800);
  }

  void TearDown() override {
    if (Foreign) {
      EXPECT_GT(Listener.Dropped(), 0u) << "the foreign datagrams must have reached the listener";
    }
  }

  TUdpListener Listener{19800};
  TStagedFolder Folder;
  std::unique_ptr<TForeignSender> Foreign;
};

INSTANTIATE_TEST_SUITE_P(, RunLog, ::testing::Values(TNeighbours::Alone, TNeighbours::ForeignSender),
                         [](const auto& Info) { return NeighboursName(Info.param); });

TEST_P(RunLog, ARunAndASecondInstanceEachSendTheStartMarkerFirstAndTheStopLineLast) {
  const std::string display = SharedXvfb().Display();
  TQueltProcess first(Folder.Executable(), display, Folder.SessionFolder());
  Listener.TakeOnlyFromProcess(first.Pid());
  EXPECT_EQ(Listener.ReceiveData(10s), "<!>\r\n");
  // The launch tables, empty here: CR LF, the two table texts, CR LF.
  for (const char* text : {"\r\n", "", "", "\r\n"}) EXPECT_EQ(Listener.ReceiveData(10s), text);
  // What keeps the screen on: a second instance, which shows no window, sends no such line.
  const auto screenOn = Listener.ReceiveData(10s);
  EXPECT_TRUE(screenOn && screenOn->find("] screen-on=x11-screensaver\r\n") != std::string::npos) << screenOn.value_or("");
  TXClient x(display);
  ASSERT_TRUE(WaitUntil([&] { return !x.FindByTitle("fmIndex").empty(); }, 10s));

  TQueltProcess second(Folder.Executable(), display, Folder.SessionFolder());
  Listener.TakeOnlyFromProcess(second.Pid());
  const auto secondRun = Listener.ReceiveUntil("[quelt] stop @", 10s);
  ExpectWholeRun(secondRun);
  EXPECT_TRUE(first.Running());

  first.Signal(SIGTERM);
  const auto firstEnd = Listener.ReceiveUntil("[quelt] stop @", 10s);
  ASSERT_FALSE(firstEnd.empty());
  EXPECT_TRUE(std::regex_match(firstEnd.back(), StopLine)) << firstEnd.back();
  const auto status = first.WaitForExit(10s);
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  // Nothing follows the stop line.
  EXPECT_FALSE(Listener.ReceiveData(200ms).has_value());
}

TEST_P(RunLog, WithoutADisplayTheStopStepsStillRun) {
  TQueltProcess lonely(Folder.Executable(), ":9876", Folder.SessionFolder());
  Listener.TakeOnlyFromProcess(lonely.Pid());
  ExpectWholeRun(Listener.ReceiveUntil("[quelt] stop @", 10s));
  const auto status = lonely.WaitForExit(10s);
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_NE(WEXITSTATUS(*status), 0);
}

TEST_P(RunLog, LossOfTheDisplayStillSendsTheStopLine) {
  auto server = std::make_unique<TXvfbServer>();
  TQueltProcess quelt(Folder.Executable(), server->Display(), Folder.SessionFolder());
  Listener.TakeOnlyFromProcess(quelt.Pid());
  {
    TXClient x(server->Display());
    ASSERT_TRUE(WaitUntil([&] { return !x.FindByTitle("fmIndex").empty(); }, 10s)) << quelt.Stderr();
  }
  server.reset();  // the end of the session
  ExpectWholeRun(Listener.ReceiveUntil("[quelt] stop @", 10s));
  const auto status = quelt.WaitForExit(10s);
  ASSERT_TRUE(status.has_value()) << "quelt did not end";
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0) << quelt.Stderr();
}

TEST(RunLogWithoutListener, QueltRunsAsUsual) {
  TStagedFolder folder;
  const std::string display = SharedXvfb().Display();
  TQueltProcess quelt(folder.Executable(), display, folder.SessionFolder());
  TXClient x(display);
  ASSERT_TRUE(WaitUntil([&] { return !x.FindByTitle("fmIndex").empty(); }, 10s)) << quelt.Stderr();
  quelt.Signal(SIGTERM);
  const auto status = quelt.WaitForExit(10s);
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

}  // namespace
