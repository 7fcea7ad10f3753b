// quelt.exe's command port under wine, driven from Linux as a controller would: the replies, the
// players it starts with the design's argument forms and working folder, the players it closes,
// and what peers that fail, hold on or press cannot do to it.

#include <atomic>
#include <thread>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>

#include <gtest/gtest.h>

#include "controller.h"
#include "loopback.h"
#include "proc_lookup.h"
#include "wait_until.h"
#include "wine_fixture.h"

using namespace std::chrono_literals;

namespace {

using Texts = std::vector<std::string>;

// Tables as a user writes them on Windows: the type words point at programs below players\,
// named relative to the working folder res\. The slide program's window has the class of the
// first entry of the window list, the video player's the title of its last.
class WineCommands : public WineQuelt {
protected:
  void SetUp() override {
    WineQuelt::SetUp();
    if (IsSkipped()) return;
    Folder.AddPlayer("slides", "screenClass", "slides");
    Folder.AddPlayer("video", "SomeVideoClass", "MainWindow_Quillmarch8602");
    Folder.Write("ext.ini", ".ppt=ppt\r\n.mp4=video\r\n");
    Folder.Write("bin.ini", "ppt=..\\players\\slides.exe\r\nvideo=..\\players\\video.exe\r\n");
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForService());
  }

  // What the working folder of a player started in res\ reads: no trailing backslash.
  std::string ResFolder() const {
    const std::string res = Folder.ResDir();
    return res.substr(0, res.size() - 1);
  }
};

TEST_F(WineCommands, OpenStartsThePlayerOfTheTypeWithTheDesignsArgumentsInRes) {
  struct TCase {
    std::string Request;
    std::string ClassName;
    Texts Arguments;
    std::string CommandLineEnd;  // the parameters as quelt.exe passed them
  };
  const std::string res = Folder.ResDir();
  const TCase cases[] = {
      {"OPEN talk.ppt\r\n\r\n", "screenClass", {"/S", res + "talk.ppt"}, " /S \"" + res + "talk.ppt\""},
      {"open Clip.MP4\r\n\r\n", "SomeVideoClass", {"/fullscreen", "/open", "/close", res + "Clip.MP4"},
       " /fullscreen /open /close \"" + res + "Clip.MP4\""},
  };
  std::size_t started = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Request);
    const std::string reply = Converse(CommandPort, c.Request, 15s);
    EXPECT_TRUE(IsTheReply(reply)) << reply;
    const auto records = Folder.WaitForRecords(++started);
    ASSERT_EQ(records.size(), started);
    const TPlayerRecord& record = records.back();
    EXPECT_EQ(record.ClassName, c.ClassName);
    EXPECT_EQ(record.Arguments, c.Arguments);
    EXPECT_EQ(record.WorkingFolder, ResFolder());
    ASSERT_GE(record.CommandLine.size(), c.CommandLineEnd.size());
    EXPECT_EQ(record.CommandLine.substr(record.CommandLine.size() - c.CommandLineEnd.size()), c.CommandLineEnd)
        << record.CommandLine;
  }
}

TEST_F(WineCommands, OpenLogsEachStepToTheLogListener) {
  EXPECT_TRUE(IsTheReply(Converse(CommandPort, "OPEN talk.ppt\r\n\r\n", 15s)));
  const std::string res = Folder.ResDir();
  EXPECT_EQ(LogLines(8),
            (Texts{"OPEN talk.ppt", "cmd=OPEN", "filename=talk.ppt", "ext=.ppt", "bin=ppt", res,
                   res + "talk.ppt", ""}));
}

TEST_F(WineCommands, OpenAndCloseAskThePlayersOfTheWindowListToClose) {
  EXPECT_TRUE(IsTheReply(Converse(CommandPort, "OPEN talk.ppt\r\n\r\n", 15s)));
  const auto slides = Folder.WaitForRecords(1);
  ASSERT_EQ(slides.size(), 1u);
  // The next OPEN closes the slide program (by its class) before it starts the video player.
  EXPECT_TRUE(IsTheReply(Converse(CommandPort, "OPEN clip.mp4\r\n\r\n", 15s)));
  EXPECT_EQ(Folder.WaitForEnd(slides[0].Pid, 15s), "SC_CLOSE");
  const auto both = Folder.WaitForRecords(2);
  ASSERT_EQ(both.size(), 2u);
  // CLOSE closes the video player (by its title).
  EXPECT_TRUE(IsTheReply(Converse(CommandPort, "CLOSE x\r\n\r\n", 15s)));
  EXPECT_EQ(Folder.WaitForEnd(both[1].Pid, 15s), "SC_CLOSE");
}

TEST_F(WineCommands, CloseAsksEachWindowOfTheListByClassOrTitle) {
  struct TCase {
    const char* ClassName;
    const char* Title;
  };
  const TCase cases[] = {
      {"screenClass", "a"},
      {"MediaPlayerClassicW", "b"},
      {"TfmTindal", "c"},
      {"AnyClass", "MainWindow_Quillmarch8602"},
  };
  Folder.AddPlayer("player", "QueltFakePlayer", "fake player");
  // A window of another class and title that CLOSE must leave alone.
  const auto bystander = Prefix->Start({Folder.PlayerPath("player"), "--class", "Bystander", "--title", "bystander"});
  ASSERT_EQ(Folder.WaitForRecords(1).size(), 1u);
  std::size_t started = 1;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.ClassName);
    const auto player = Prefix->Start({Folder.PlayerPath("player"), "--class", c.ClassName, "--title", c.Title});
    const auto records = Folder.WaitForRecords(++started);
    ASSERT_EQ(records.size(), started);
    EXPECT_TRUE(IsTheReply(Converse(CommandPort, "CLOSE x\r\n\r\n", 15s)));
    EXPECT_EQ(Folder.WaitForEnd(records.back().Pid, 15s), "SC_CLOSE");
  }
  EXPECT_TRUE(bystander->Running());
  EXPECT_EQ(Probe("find", "Bystander", "bystander").ExitCode, 0);
}

TEST_F(WineCommands, ANameLeadingOutsideResOrToADeviceStartsNothing) {
  const std::string outside = "a .. folder part, leading outside " + Folder.ResDir();
  const std::string device = "a device name part, naming no file in " + Folder.ResDir();
  const struct {
    const char* Name;
    std::string Reason;
  } cases[] = {
      {"..\\secret.ppt", outside}, {"a\\..\\..\\secret.ppt", outside}, {"../secret.ppt", outside},
      // Names that under wine started the player on a serial port or the console.
      {"NUL.mp4", device}, {"COM1.ppt", device}, {"aux.ppt", device}, {"CON.ppt", device}, {"CONIN$.ppt", device},
      {"CON .ppt", device}, {"sub\\LPT1.mp4", device}, {"conout$.ppt", device}, {"com\xB9.ppt", device},
      {"a\"b.ppt", "a double quote, which the player's arguments cannot carry"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_TRUE(IsTheReply(Converse(CommandPort, std::string("OPEN ") + c.Name + "\r\n\r\n", 15s)));
    const auto logged = LogLines(7);
    ASSERT_EQ(logged.size(), 7u);
    EXPECT_EQ(logged[5], std::string("not started: the file name ") + c.Name + " has " + c.Reason);
  }
  // A good name after them is the first and only start.
  EXPECT_TRUE(IsTheReply(Converse(CommandPort, "OPEN good.ppt\r\n\r\n", 15s)));
  const auto records = Folder.WaitForRecords(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Arguments, (Texts{"/S", Folder.ResDir() + "good.ppt"}));
}

TEST_F(WineCommands, TheRunLogReachesALinuxListenerFromTheStart) {
  ASSERT_EQ(StartLog.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(StartLog.begin(), StartLog.begin() + 5),
            (Texts{"<!>\r\n", "\r\n", ".ppt=ppt\r\n.mp4=video\r\n",
                   "ppt=..\\players\\slides.exe\r\nvideo=..\\players\\video.exe\r\n", "\r\n"}));
  EXPECT_TRUE(std::regex_match(StartLog[5], std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] screen-on=execution-state\r\n)")))
      << StartLog[5];
}

// A connection reset while it waits to be accepted makes wine's accept fail: that connection's
// failure is told once, and the server goes on.
TEST_F(WineCommands, AConnectionResetBeforeItIsAcceptedLeavesTheServerServing) {
  std::vector<loopback::TFd> holders;
  for (int i = 0; i < 10; ++i) holders.push_back(loopback::Connect(CommandPort));
  std::this_thread::sleep_for(500ms);  // every worker holds one
  for (int i = 0; i < 5; ++i) {
    loopback::TFd reset = loopback::Connect(CommandPort);
    const linger now{1, 0};
    setsockopt(reset.Get(), SOL_SOCKET, SO_LINGER, &now, sizeof now);
  }
  EXPECT_TRUE(IsTheReply(Converse(CommandPort, "CLOSE \r\n\r\n", 30s)));
  holders.clear();
  EXPECT_TRUE(IsTheReply(Converse(CommandPort, "\r\n", 15s))) << "still serving";
  EXPECT_TRUE(Quelt->Running());
  EXPECT_EQ(Quelt->Stderr().find("ending"), std::string::npos) << Quelt->Stderr();
}

// The wineserver holds the descriptor of every socket of the prefix. At its limit, under load,
// wine's accepts fail or wait (once the pool has its workers, they wait), and the connections'
// own calls wait for descriptors; the server goes on, and once descriptors are there again, every
// controller is answered.
TEST_F(WineCommands, AnExhaustedDescriptorLimitUnderLoadLeavesTheServerServing) {
  // The pool has its ten workers first: under wine a new thread takes descriptors of the
  // wineserver too, and one that cannot get them does not come to life.
  {
    std::vector<std::thread> warmUp;
    for (int t = 0; t < 10; ++t) warmUp.emplace_back([] { Converse(CommandPort, "CLOSE \r\n", 15s); });
    for (auto& controller : warmUp) controller.join();
  }
  const pid_t server = Prefix->ServerPid();
  rlimit old{};
  ASSERT_EQ(prlimit(server, RLIMIT_NOFILE, nullptr, &old), 0);
  const rlimit tight{static_cast<rlim_t>(OpenDescriptors(server) + 1), old.rlim_max};
  ASSERT_EQ(prlimit(server, RLIMIT_NOFILE, &tight, nullptr), 0);
  std::atomic<int> answered{0};
  std::vector<std::thread> controllers;
  for (int t = 0; t < 20; ++t)
    controllers.emplace_back([&] {
      if (IsTheReply(Converse(CommandPort, "CLOSE \r\n\r\n", 60s))) ++answered;
    });
  std::this_thread::sleep_for(3s);
  ASSERT_EQ(prlimit(server, RLIMIT_NOFILE, &old, nullptr), 0);
  for (auto& controller : controllers) controller.join();
  EXPECT_EQ(answered.load(), 20) << "every controller is answered in the end";
  EXPECT_TRUE(IsTheReply(Converse(CommandPort, "\r\n", 15s))) << "still serving";
  EXPECT_TRUE(Quelt->Running());
  EXPECT_EQ(Quelt->Stderr().find("ending"), std::string::npos) << Quelt->Stderr();
}

// Peers that carry nothing out, more than the pool has workers, cannot keep a controller out.
TEST_F(WineCommands, SlowPeersCannotKeepAControllerOut) {
  struct TKind {
    const char* Name;
    std::string Line;
    std::chrono::milliseconds Shortest, Longest;
  };
  const TKind kinds[] = {
      {"silent", "", 1s, 1s},
      {"a space line every 1 to 4 s", " \r\n", 1s, 4s},
      {"X Y every 4.9 s", "X Y\r\n", 4900ms, 4900ms},
  };
  std::size_t started = 0;
  for (const TKind& kind : kinds) {
    SCOPED_TRACE(kind.Name);
    TSlowPeers peers(CommandPort, 15, kind.Line, kind.Shortest, kind.Longest);
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(IsTheReply(Converse(CommandPort, "OPEN talk.ppt\r\n\r\n", 40s))) << "answered in time";
    EXPECT_EQ(Folder.WaitForRecords(++started).size(), started);
  }
}

// The operator's lines reach the event log with their kind as the event type. Wine prints each
// event on its eventlog channel, an error as err:, a warning as warn: and information as trace:
// (the backslashes of a path doubled). The tables name no video program, so a clip starts nothing.
class WineEventLog : public WineQuelt {
protected:
  void SetUp() override {
    WineQuelt::SetUp();
    if (IsSkipped()) return;
    Folder.Write("ext.ini", ".ppt=ppt\r\n.mp4=video\r\n");
    Folder.Write("bin.ini", "ppt=..\\players\\slides.exe\r\n");
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForService("", "-all,+eventlog"));
  }
};

TEST_F(WineEventLog, EachOperatorLineReachesTheEventLogWithItsKindAsTheEventType) {
  struct TCase {
    const char* Request;  // none: the line of every start
    std::string Event;
  };
  const TCase cases[] = {
      {nullptr, "trace:eventlog:ReportEventW L\"the screen is kept on by execution-state\""},
      {"OPEN ../secret.ppt\r\n\r\n", "warn:eventlog:ReportEventW L\"refused the file name ../secret.ppt: a .. folder part, leading outside "},
      {"OPEN clip.mp4\r\n\r\n", "warn:eventlog:ReportEventW L\"bin.ini names no program for \\\"video\\\"; nothing started\""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Event);
    if (c.Request != nullptr) {
      EXPECT_TRUE(IsTheReply(Converse(CommandPort, c.Request, 15s)));
    }
    EXPECT_TRUE(WaitUntil([&] { return Quelt->Stderr().find(c.Event) != std::string::npos; }, 15s)) << Quelt->Stderr();
  }
  // An end, an error, comes with the port held at logon (the keeper's case, installer_test.cpp).
  ASSERT_EQ(Probe("close", "TfmIndex", "fmIndex").ExitCode, 0);
  ASSERT_NO_FATAL_FAILURE(ExpectOrderlyEnd());
  EXPECT_EQ(Quelt->Stderr().find("err:eventlog"), std::string::npos) << "an orderly end is no error";
}

}  // namespace
