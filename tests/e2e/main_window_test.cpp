#include <chrono>
#include <csignal>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "picture_difference.h"
#include "quelt_process.h"
#include "wait_until.h"
#include "silent_display.h"
#include "x_client.h"
#include "xvfb_server.h"

using namespace std::chrono_literals;

namespace {

// One staged quelt on the shared X server, with its window found.
class MainWindow : public ::testing::Test {
protected:
  void SetUp() override {
    Display = SharedXvfb().Display();
    X = std::make_unique<TXClient>(Display);
  }

  std::unique_ptr<TQueltProcess> Start(const std::string& Session = "") {
    return std::make_unique<TQueltProcess>(Folder.Executable(), Display, Session.empty() ? Folder.SessionFolder() : Session);
  }

  // Starts quelt and waits for its window to be mapped.
  Window StartAndFindWindow() {
    Quelt = Start();
    Window found = 0;
    EXPECT_TRUE(WaitUntil(
        [&] {
          const auto windows = X->FindByTitle("fmIndex");
          if (windows.empty()) return false;
          found = windows.back();
          return true;
        },
        10s))
        << Quelt->Stderr();
    return found;
  }

  void ExpectOrderlyEnd(TQueltProcess& Process) {
    const auto status = Process.WaitForExit(10s);
    ASSERT_TRUE(status.has_value()) << "quelt did not end";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0) << Process.Stderr();
  }

  std::string XdoTool(const std::string& Arguments) const {
    return "DISPLAY=" + Display + " xdotool " + Arguments + " >/dev/null 2>&1";
  }

  TStagedFolder Folder;
  std::string Display;
  std::unique_ptr<TXClient> X;
  std::unique_ptr<TQueltProcess> Quelt;
};

// The whole picture is looked at, a sample point every seven pixels.
constexpr TSampleGrid EverySeventh{0, 7};

TEST_F(MainWindow, CoversTheScreenWithoutFrameWithTitleAndIcon) {
  const Window window = StartAndFindWindow();
  ASSERT_NE(window, 0u);
  EXPECT_EQ(X->Geometry(window), QRect(0, 0, 1920, 1080));
  // Other programs look the window up by its class, TfmIndex; the instance part is the program's.
  Atom type = 0;
  int format = 0;
  unsigned long length = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(X->Raw(), window, XInternAtom(X->Raw(), "WM_CLASS", False), 0, 64, False,
                               AnyPropertyType, &type, &format, &length, &after, &data),
            Success);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), length), std::string("quelt\0TfmIndex\0", 15));
  XFree(data);
  // Motif hints: flags with MWM_HINTS_DECORATIONS set and no decorations.
  const auto hints = X->Property32(window, "_MOTIF_WM_HINTS");
  ASSERT_GE(hints.size(), 3u);
  EXPECT_TRUE(hints[0] & 2);
  EXPECT_EQ(hints[2], 0);
  // _NET_WM_ICON holds width, height, pixels for each size. It comes right after the window maps.
  std::vector<long> icon;
  EXPECT_TRUE(WaitUntil([&] { return !(icon = X->Property32(window, "_NET_WM_ICON")).empty(); }, 5s));
  std::vector<std::pair<long, long>> sizes;
  for (std::size_t at = 0; at + 1 < icon.size(); at += 2 + static_cast<std::size_t>(icon[at] * icon[at + 1]))
    sizes.emplace_back(icon[at], icon[at + 1]);
  EXPECT_NE(std::find(sizes.begin(), sizes.end(), std::make_pair(32L, 32L)), sizes.end());
  EXPECT_NE(std::find(sizes.begin(), sizes.end(), std::make_pair(16L, 16L)), sizes.end());
}

TEST_F(MainWindow, PaintsThePictureStretchedOverTheClientAreaAlsoAfterAResize) {
  const Window window = StartAndFindWindow();
  ASSERT_NE(window, 0u);
  double difference = 255;
  EXPECT_TRUE(WaitUntil([&] { return (difference = DifferenceFromStretchedPicture(X->Screenshot(X->Geometry(window)), EverySeventh)) < 6; }, 5s))
      << "mean difference " << difference;
  // Not 16:9 any more: the picture must be distorted to fill, not letterboxed.
  ASSERT_EQ(RunCommand(XdoTool("windowsize " + std::to_string(window) + " 700 700")), 0);
  EXPECT_TRUE(WaitUntil(
      [&] {
        const QRect area = X->Geometry(window);
        return area.size() == QSize(700, 700) && (difference = DifferenceFromStretchedPicture(X->Screenshot(area), EverySeventh)) < 6;
      },
      5s))
      << "mean difference " << difference;
}

TEST_F(MainWindow, EscEndsTheProgram) {
  const Window window = StartAndFindWindow();
  ASSERT_NE(window, 0u);
  // No window manager gives the window the focus here; a person would click it first.
  RunCommand(XdoTool("windowfocus --sync " + std::to_string(window)));
  ASSERT_EQ(RunCommand(XdoTool("key Escape")), 0);
  ExpectOrderlyEnd(*Quelt);
}

TEST_F(MainWindow, MenuExitRowEndsTheProgramByItsAccessLetter) {
  const Window window = StartAndFindWindow();
  ASSERT_NE(window, 0u);
  // The refresh row's letter does nothing and closes the menu; the exit row's letter ends quelt.
  const auto menuOpen = [&] { return !X->MappedPopups().empty(); };
  ASSERT_EQ(RunCommand(XdoTool("mousemove 600 400 click 3")), 0);
  ASSERT_TRUE(WaitUntil(menuOpen, 5s));
  RunCommand(XdoTool("key r"));
  EXPECT_TRUE(WaitUntil([&] { return !menuOpen(); }, 5s));
  EXPECT_TRUE(Quelt->Running());
  RunCommand(XdoTool("mousemove 700 500 click 3"));
  ASSERT_TRUE(WaitUntil(menuOpen, 5s));
  RunCommand(XdoTool("key x"));
  ExpectOrderlyEnd(*Quelt);
}

TEST_F(MainWindow, RightClickOpensTheMenuAtTheMouseAndItsMinimizeRowIconifies) {
  const Window window = StartAndFindWindow();
  ASSERT_NE(window, 0u);
  const TWindowManagerSeat manager(*X);
  RunCommand(XdoTool("mousemove 600 400 click 3"));
  EXPECT_TRUE(WaitUntil(
      [&] {
        const auto popups = X->MappedPopups();
        return popups.size() == 1 && X->Geometry(popups[0]).topLeft() == QPoint(600, 400);
      },
      5s));
  RunCommand(XdoTool("key n"));
  constexpr long IconicState = 3;
  EXPECT_EQ(manager.WaitForClientMessage(window, "WM_CHANGE_STATE", 5000), IconicState);
  EXPECT_TRUE(Quelt->Running());
  Quelt->Signal(SIGTERM);
  ExpectOrderlyEnd(*Quelt);
}

TEST_F(MainWindow, DeleteWindowMessageAndSignalsEndTheProgram) {
  {
    const Window window = StartAndFindWindow();
    ASSERT_NE(window, 0u);
    X->SendDeleteWindow(window);
    ExpectOrderlyEnd(*Quelt);
  }
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    ASSERT_NE(StartAndFindWindow(), 0u);
    Quelt->Signal(signal);
    ExpectOrderlyEnd(*Quelt);
    EXPECT_TRUE(WaitUntil([&] { return X->FindByTitle("fmIndex").empty(); }, 5s));
  }
}

TEST_F(MainWindow, SecondInstanceEndsAtOnceWithoutWindowAndAKilledOneDoesNotBlockTheNext) {
  ASSERT_NE(StartAndFindWindow(), 0u);
  auto second = Start();
  ExpectOrderlyEnd(*second);
  EXPECT_EQ(X->FindByTitle("fmIndex").size(), 1u);
  EXPECT_TRUE(Quelt->Running());

  Quelt->Signal(SIGKILL);
  Quelt->WaitForExit(5s);
  EXPECT_TRUE(WaitUntil([&] { return X->FindByTitle("fmIndex").empty(); }, 5s));
  ASSERT_NE(StartAndFindWindow(), 0u);
  Quelt->Signal(SIGTERM);
  ExpectOrderlyEnd(*Quelt);
}

TEST_F(MainWindow, RunsUnguardedWhenTheLockFileCannotBeMade) {
  const std::string unusable = Folder.Path() + "no/such/folder";
  Quelt = Start(unusable);
  ASSERT_TRUE(WaitUntil([&] { return X->FindByTitle("fmIndex").size() == 1; }, 10s));
  // Unguarded, the second one gets as far as the command port, which the first one holds.
  auto second = Start(unusable);
  const auto status = second->WaitForExit(10s);
  ASSERT_TRUE(status && WIFEXITED(*status)) << "the second one did not end in order";
  EXPECT_EQ(WEXITSTATUS(*status), 1) << "ended by the command server's failure";
  EXPECT_NE(second->Stderr().find("port 10080 is in use"), std::string::npos) << second->Stderr();
  EXPECT_TRUE(Quelt->Running());
  Quelt->Signal(SIGTERM);
  ExpectOrderlyEnd(*Quelt);
}

TEST_F(MainWindow, NoDisplayIsOneClearLineAndANonZeroEnd) {
  TQueltProcess lonely(Folder.Executable(), ":9876", Folder.SessionFolder());
  const auto status = lonely.WaitForExit(10s);
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_NE(WEXITSTATUS(*status), 0);
  const std::string err = lonely.Stderr();
  EXPECT_NE(err.find("cannot open display \":9876\""), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST_F(MainWindow, ADisplayThatNeverAnswersIsTheSameLineWithinTheCheck) {
  const TSilentDisplay silent(true);
  const auto start = std::chrono::steady_clock::now();
  TQueltProcess waiting(Folder.Executable(), silent.Name(), Folder.SessionFolder());
  // The display check's limit (application.cpp) with a wide margin: it gave up, it was not timed.
  const auto status = waiting.WaitForExit(3s + 5s);
  ASSERT_TRUE(status.has_value()) << "quelt still waits for the display";
  EXPECT_LE(std::chrono::steady_clock::now() - start, 3s + 5s);
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_NE(WEXITSTATUS(*status), 0);
  const std::string err = waiting.Stderr();
  EXPECT_NE(err.find("cannot open display \"" + silent.Name() + "\""), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

}  // namespace

