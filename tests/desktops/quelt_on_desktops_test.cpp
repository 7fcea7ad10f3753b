// quelt itself on today's desktops: its window covers the screen exactly, full screen, beside
// other windows, and CLOSE reaches the players the desktop lets it find.

#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "controller.h"
#include "desktop_fixture.h"
#include "quelt_process.h"
#include "temp_folder.h"
#include "x_client.h"
#include "x_program.h"
#include "xvfb_server.h"

using namespace std::chrono_literals;

namespace {

constexpr unsigned short CommandPort = 10080;
const QRect Screen(0, 0, 1920, 1080);

// Whether the window's _NET_WM_STATE holds _NET_WM_STATE_FULLSCREEN.
bool IsFullScreen(const TXClient& X, Window W) {
  const long fullScreen = static_cast<long>(XInternAtom(X.Raw(), "_NET_WM_STATE_FULLSCREEN", False));
  const auto state = X.Property32(W, "_NET_WM_STATE");
  return std::find(state.begin(), state.end(), fullScreen) != state.end();
}

// The whole screen: the root window's area (on XWayland, the compositor's output).
QRect ScreenOf(const TXClient& X) { return X.Geometry(DefaultRootWindow(X.Raw())); }

// Waits for quelt's window on X and for it to cover the screen; its last geometry.
QRect CoveredArea(const TXClient& X, TQueltProcess& Quelt) {
  QRect area;
  WaitUntil(
      [&] {
        const auto windows = X.FindByTitle("fmIndex");
        return !windows.empty() && (area = X.Geometry(windows.back())) == ScreenOf(X);
      },
      10s);
  EXPECT_TRUE(Quelt.Running()) << Quelt.Stderr();
  return area;
}

void ExpectOrderlyEnd(TQueltProcess& Quelt) {
  Quelt.Signal(SIGTERM);
  const auto status = Quelt.WaitForExit(10s);
  ASSERT_TRUE(status && WIFEXITED(*status)) << "quelt did not end in order";
  EXPECT_EQ(WEXITSTATUS(*status), 0) << Quelt.Stderr();
}

class QueltOnWayland : public DesktopTest {
protected:
  // quelt through XWayland, as the session user, told of the compositor's socket.
  std::unique_ptr<TQueltProcess> StartQuelt() {
    GiveTo(Folder.Path(), *User);
    TStartExtras extras;
    extras.Environment = {{"WAYLAND_DISPLAY", Compositor->WaylandSocket()}};
    extras.User = *User;
    return std::make_unique<TQueltProcess>(Folder.Executable(), Compositor->XDisplay(), Folder.SessionFolder(), extras);
  }

  static std::string Close() { return Converse(CommandPort, "CLOSE \r\n\r\n", 10s); }

  TStagedFolder Folder;
};

TEST_F(QueltOnWayland, OnSwayCoversTheScreenAndCloseAsksTheFirstNativeOrXWaylandWindowOfEachName) {
  ASSERT_NO_FATAL_FAILURE(StartCompositor("sway"));
  if (IsSkipped()) return;
  // A window already there: a tiling compositor would give quelt only half the screen.
  auto unlisted = OpenNative("unlisted", "unlisted");
  auto quelt = StartQuelt();
  const TXClient x(Compositor->XDisplay());
  EXPECT_EQ(CoveredArea(x, *quelt), Screen);
  EXPECT_TRUE(IsFullScreen(x, x.FindByTitle("fmIndex").back()));

  auto slidesFirst = OpenNative("TfmTindal", "one");
  auto slidesSecond = OpenNative("TfmTindal", "two");
  auto titled = OpenNative("other", "MainWindow_Quillmarch8602");
  // A name that an XWayland window answers to is not looked for among the native windows.
  auto videoX = OpenXWayland("MediaPlayerClassicW", "video");
  auto videoNative = OpenNative("MediaPlayerClassicW", "video");
  auto clockX = OpenXWayland("screenClass", "clock");

  EXPECT_NE(Close().find("200 OK"), std::string::npos);
  const auto closed = [](const std::unique_ptr<TChildProcess>& Window) { return !Window->Running(); };
  EXPECT_TRUE(WaitUntil(
      [&] { return (closed(slidesFirst) || closed(slidesSecond)) && closed(titled) && closed(videoX) && closed(clockX); },
      10s));
  WaitUntil([&] { return (closed(slidesFirst) && closed(slidesSecond)) || closed(videoNative) || closed(unlisted); },
            500ms);
  EXPECT_NE(closed(slidesFirst), closed(slidesSecond)) << "one of the two slide windows";
  EXPECT_FALSE(closed(videoNative));
  EXPECT_FALSE(closed(unlisted));
  EXPECT_EQ(CoveredArea(x, *quelt), Screen);
  ExpectOrderlyEnd(*quelt);
}

TEST_F(QueltOnWayland, OnCageCoversTheScreenAndCloseAsksXWaylandWindowsOnly) {
  ASSERT_NO_FATAL_FAILURE(StartCompositor("cage"));
  if (IsSkipped()) return;
  auto native = OpenNative("TfmTindal", "one");
  auto quelt = StartQuelt();
  const TXClient x(Compositor->XDisplay());
  // cage's headless output keeps the size wlroots gives it.
  EXPECT_EQ(CoveredArea(x, *quelt), ScreenOf(x));
  auto clockX = OpenXWayland("screenClass", "clock");
  EXPECT_NE(Close().find("200 OK"), std::string::npos);
  EXPECT_TRUE(clockX->WaitForExit(10s));
  EXPECT_TRUE(native->Running()) << "cage lists no windows to other clients";
  ExpectOrderlyEnd(*quelt);
}

// Whether quelt's window keeps the compositor from going idle, as an idle daemon sees it: swayidle
// with a time-out of 1 s, recording when the session goes idle. sway does, by the rule of the README
// (inhibit_idle for quelt's class) in the test's configuration. cage has no such rule, and XWayland
// clients cannot ask for it themselves (this XWayland has no part of the idle inhibit protocol):
// there quelt cannot hold an idle daemon off.
struct TIdleCase {
  const char* Compositor;
  bool HeldOff;
};

void PrintTo(const TIdleCase& Case, std::ostream* Out) { *Out << Case.Compositor; }

class QueltKeepsAwake : public QueltOnWayland, public ::testing::WithParamInterface<TIdleCase> {
protected:
  std::string Records() const {
    std::ifstream file(IdleRecords);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  const std::string IdleRecords = Folder.Path() + "idle-records";
};

TEST_P(QueltKeepsAwake, TheCompositorWhileItsWindowShows) {
  const TIdleCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartCompositor(c.Compositor));
  if (IsSkipped()) return;
  auto quelt = StartQuelt();
  const TXClient x(Compositor->XDisplay());
  EXPECT_EQ(CoveredArea(x, *quelt), ScreenOf(x));
  GiveTo(Folder.Path(), *User);
  TChildProcess idle({"swayidle", "-w", "timeout", "1", "echo idle >> " + IdleRecords}, Compositor->ClientEnvironment(),
                     User);
  // No input on a headless output: without a hold the session goes idle after the daemon's second.
  const auto wentIdle = [&] { return Records().find("idle") != std::string::npos; };
  if (c.HeldOff) {
    EXPECT_FALSE(WaitUntil(wentIdle, 3s)) << "idle while quelt shows";
    ExpectOrderlyEnd(*quelt);
    EXPECT_TRUE(WaitUntil(wentIdle, 10s)) << "not idle after quelt's end: " << idle.Stderr();
  } else {
    EXPECT_TRUE(WaitUntil(wentIdle, 10s)) << idle.Stderr();
    ExpectOrderlyEnd(*quelt);
  }
}

INSTANTIATE_TEST_SUITE_P(, QueltKeepsAwake, ::testing::Values(TIdleCase{"sway", true}, TIdleCase{"cage", false}),
                         [](const auto& Info) { return std::string(Info.param.Compositor); });

// quelt under X window managers from Debian on a private Xvfb, beside a player's xterm.
struct TWindowManager {
  const char* Name;
  std::vector<std::string> Command;  // {} for none
};

void PrintTo(const TWindowManager& Manager, std::ostream* Out) { *Out << Manager.Name; }

class QueltUnderXWindowManager : public ::testing::TestWithParam<TWindowManager> {};

TEST_P(QueltUnderXWindowManager, CoversTheScreenFullScreenBesideAPlayerThatCloseCloses) {
  if (!NamespaceProblem().empty()) GTEST_SKIP() << NamespaceProblem();
  const TXvfbServer xvfb;
  const TXClient x(xvfb.Display());
  const TTempFolder home("wm");
  std::vector<std::string> command = GetParam().Command;
  for (std::string& word : command)
    if (word == "CONFIG") {
      // The smallest i3 set-up: no bar, no wizard.
      word = home.Path() + "/config";
      std::ofstream(word) << "# i3 config file (v4)\nfont pango:DejaVu Sans Mono 8\n";
    }
  const std::vector<std::pair<std::string, std::string>> environment = {
      {"DISPLAY", xvfb.Display()}, {"XDG_RUNTIME_DIR", home.Path()}, {"HOME", home.Path()}};
  std::unique_ptr<TChildProcess> manager;
  if (!command.empty()) {
    manager = std::make_unique<TChildProcess>(command, environment, std::nullopt);
    const Window root = DefaultRootWindow(x.Raw());
    ASSERT_TRUE(WaitUntil([&] { return !x.Property32(root, "_NET_SUPPORTING_WM_CHECK").empty(); }, 10s))
        << GetParam().Name << " did not start";
  }
  // The clock player's class: once quelt's window has the screen, CLOSE closes it.
  TChildProcess player(XtermCommand("screenClass", "beside"), environment, std::nullopt);
  ASSERT_TRUE(WaitUntil([&] { return !x.FindByTitle("beside").empty(); }, 10s));

  TStagedFolder folder;
  TQueltProcess quelt(folder.Executable(), xvfb.Display(), folder.SessionFolder());
  EXPECT_EQ(CoveredArea(x, quelt), Screen);
  const auto windows = x.FindByTitle("fmIndex");
  ASSERT_FALSE(windows.empty());
  EXPECT_TRUE(IsFullScreen(x, windows.back()));
  EXPECT_NE(Converse(CommandPort, "CLOSE \r\n\r\n", 10s).find("200 OK"), std::string::npos);
  EXPECT_TRUE(player.WaitForExit(10s)) << "the player inside " << GetParam().Name << "'s frame";
  ExpectOrderlyEnd(quelt);
  if (manager) {
    EXPECT_TRUE(manager->Running()) << GetParam().Name << " ended";
  }
}

INSTANTIATE_TEST_SUITE_P(Debian, QueltUnderXWindowManager,
                         ::testing::Values(TWindowManager{"none", {}}, TWindowManager{"i3", {"i3", "-c", "CONFIG"}},
                                           TWindowManager{"openbox", {"openbox"}}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
