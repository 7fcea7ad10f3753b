// quelt.exe's window under wine, seen from inside (a Windows program of the same prefix) and from
// outside (the X server), and the ways it ends.

#include <ostream>
#include <regex>

#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/wait.h>

#include "controller.h"
#include "picture_difference.h"
#include "wait_until.h"
#include "wine_fixture.h"
#include "x_client.h"

using namespace std::chrono_literals;

namespace {

// Wine's JPEG decoder and stretching are not Linux quelt's, so the comparison has a tolerance; a
// sample point every eleven pixels.
constexpr TSampleGrid EveryEleventh{3, 11};

using WineWindow = WineQuelt;

TEST_F(WineWindow, HasTheClassAndCaptionAndCoversTheScreen) {
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForWindow());
  const TCommandResult found = Probe("find", "TfmIndex", "fmIndex");
  EXPECT_EQ(found.ExitCode, 0);
  EXPECT_EQ(found.Output.rfind("class=TfmIndex title=fmIndex pid=", 0), 0u) << found.Output;
  // From outside: one X window of that name, over the whole screen.
  const TXClient x(Display);
  std::vector<Window> windows;
  ASSERT_TRUE(WaitUntil([&] { return !(windows = x.FindByTitle("fmIndex")).empty(); }, 10s));
  EXPECT_EQ(windows.size(), 1u);
  EXPECT_EQ(x.Geometry(windows.back()), QRect(0, 0, 1920, 1080));
}

TEST_F(WineWindow, PaintsTheBuiltInPictureStretchedOverTheScreen) {
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForWindow());
  const TXClient x(Display);
  double difference = 255;
  EXPECT_TRUE(WaitUntil(
      [&] {
        const auto windows = x.FindByTitle("fmIndex");
        return !windows.empty() &&
               (difference = DifferenceFromStretchedPicture(x.Screenshot(x.Geometry(windows.back())), EveryEleventh)) < 8;
      },
      15s))
      << "mean difference " << difference;
}

// The display and the system are required from the thread's execution state while the window
// shows, and that is cleared at the end; wine, which keeps no power plan, shows each call on its
// trace of the call.
TEST_F(WineWindow, KeepsTheDisplayOnWhileItShowsAndLetsGoAtTheEnd) {
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForService("", "-all,warn+ntdll"));
  EXPECT_NE(StartLog.back().find("] screen-on=execution-state\r\n"), std::string::npos) << StartLog.back();
  const auto calls = [&] {
    std::vector<std::string> found;
    static const std::regex call(R"(NtSetThreadExecutionState \((0x[0-9a-f]+))");
    const std::string trace = Quelt->Stderr();
    for (std::sregex_iterator at(trace.begin(), trace.end(), call), end; at != end; ++at) found.push_back((*at)[1]);
    return found;
  };
  // ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED
  EXPECT_EQ(calls(), std::vector<std::string>{"0x80000003"});
  ASSERT_EQ(Probe("close", "TfmIndex", "fmIndex").ExitCode, 0);
  ExpectOrderlyEnd();
  // ES_CONTINUOUS alone: nothing is required any more.
  EXPECT_EQ(calls(), (std::vector<std::string>{"0x80000003", "0x80000000"}));
}

// How a person or another program ends it: Esc on the window, or WM_CLOSE posted to it.
class WineEnding;
struct TEnding {
  const char* Name;
  void (WineEnding::*End)();
};
void PrintTo(const TEnding& Ending, std::ostream* Out) { *Out << Ending.Name; }

class WineEnding : public WineQuelt, public ::testing::WithParamInterface<TEnding> {
public:
  void PressEsc() {
    const TXClient x(Display);
    std::vector<Window> windows;
    ASSERT_TRUE(WaitUntil([&] { return !(windows = x.FindByTitle("fmIndex")).empty(); }, 10s));
    const std::string xdotool = "DISPLAY=" + Display + " xdotool ";
    // No window manager gives the window the focus here; a person would click it first.
    RunCommand(xdotool + "windowfocus --sync " + std::to_string(windows.back()) + " >/dev/null 2>&1");
    ASSERT_EQ(RunCommand(xdotool + "key Escape"), 0);
  }
  void PostWmClose() { ASSERT_EQ(Probe("close", "TfmIndex", "fmIndex").ExitCode, 0); }
  // The end of the logon: the window allows it, and ends the program in order from inside its loop.
  void EndTheSession() { ASSERT_EQ(Probe("end-session", "TfmIndex", "fmIndex").ExitCode, 0); }
};

TEST_P(WineEnding, EndsInOrderWithExitCodeZeroAndTheStopLineLast) {
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForWindow());
  ASSERT_NO_FATAL_FAILURE((this->*GetParam().End)());
  ExpectOrderlyEnd();
}

INSTANTIATE_TEST_SUITE_P(Ways, WineEnding,
                         ::testing::Values(TEnding{"Esc", &WineEnding::PressEsc},
                                           TEnding{"WmClose", &WineEnding::PostWmClose},
                                           TEnding{"EndSession", &WineEnding::EndTheSession}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Controllers that hold their connections open keep the command service's handlers waiting (for
// five seconds of silence, or in the middle of thousands of lines): the end cuts them all, carries
// out no further line and finishes well before any of those waits would.
TEST_F(WineWindow, AnEndCutsControllersThatKeepTheirConnectionsBusyOrSilent) {
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForWindow());
  std::vector<int> held;
  for (int i = 0; i < 3; ++i) held.push_back(ConnectToLoopback(CommandPort));
  for (int i = 0; i < 2; ++i) held.push_back(SendMany(CommandPort, "CLOSE \r\n", 4000));
  for (const int s : held) ASSERT_GE(s, 0);
  std::optional<std::string> datagram;
  while ((datagram = Log->ReceiveData(10s)) && datagram->find("] cmd=CLOSE\r\n") == std::string::npos) {
  }
  ASSERT_TRUE(datagram.has_value()) << "no line was carried out";
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_EQ(Probe("close", "TfmIndex", "fmIndex").ExitCode, 0);
  ExpectOrderlyEnd();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 4s) << "the end waited for its controllers";
  for (const int s : held) close(s);
}

TEST_F(WineWindow, ASecondInstanceEndsAtOnceAndLeavesTheFirstServing) {
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForService());
  const auto second = Prefix->Start({Folder.Executable()});
  const auto status = second->WaitForExit(30s);
  ASSERT_TRUE(status.has_value()) << "the second instance did not end";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  // Its start marker and its stop line, nothing between.
  const auto logged = Log->ReceiveUntil("[quelt.exe] stop @", 10s);
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0], "<!>\r\n");
  EXPECT_EQ(logged[1].rfind("[quelt.exe] stop @ ", 0), 0u);
  // The first still has its window, the only one, and answers.
  EXPECT_TRUE(Quelt->Running());
  EXPECT_TRUE(WaitUntil([&] { return Probe("find", "TfmIndex", "fmIndex").ExitCode == 0; }, 15s));
  // wine shows a window on the X server a little after the window exists for Windows programs.
  const TXClient x(Display);
  EXPECT_TRUE(WaitUntil([&] { return x.FindByTitle("fmIndex").size() == 1; }, 15s));
  EXPECT_EQ(x.FindByTitle("fmIndex").size(), 1u);
  EXPECT_TRUE(IsTheReply(Converse(CommandPort, "CLOSE x\r\n\r\n", 10s)));
}

}  // namespace
