// quelt.exe's command port under wine, driven from Linux as a controller would: the replies, the
// players it starts with the design's argument forms and working folder, and the players it closes.

#include <regex>

#include <gtest/gtest.h>

#include "controller.h"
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
    const TWindowsPlayerRecord& record = records.back();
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

TEST_F(WineCommands, ANameLeadingOutsideResStartsNothing) {
  const char* const names[] = {"..\\secret.ppt", "a\\..\\..\\secret.ppt", "../secret.ppt"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(IsTheReply(Converse(CommandPort, std::string("OPEN ") + name + "\r\n\r\n", 15s)));
    const auto logged = LogLines(7);
    ASSERT_EQ(logged.size(), 7u);
    EXPECT_EQ(logged[5].rfind("not started: ", 0), 0u) << logged[5];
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

}  // namespace
