#include "top_level_windows.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// gtest before Xlib, whose macros (None, Bool, Status) would break gtest's own names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "silent_display.h"
#include "temp_folder.h"
#include "x11_connection.h"
#include "x11_screen_saver.h"
#include "x_program.h"
#include "xvfb_server.h"

#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A connection of the test's own, to make windows that no toolkit would make: frames, windows
// without a close protocol, windows with only one kind of title.
class TTestDisplay {
public:
  TTestDisplay() : TTestDisplay(SharedXvfb().Display()) {}
  explicit TTestDisplay(const std::string& Name) : FDisplay(XOpenDisplay(Name.c_str())) {
    if (FDisplay == nullptr) throw std::runtime_error("cannot open display " + Name);
  }
  ~TTestDisplay() { XCloseDisplay(FDisplay); }
  TTestDisplay(const TTestDisplay&) = delete;
  TTestDisplay& operator=(const TTestDisplay&) = delete;
  Display* Get() const { return FDisplay; }

  Window Create(Window Parent) {
    const Window w = XCreateSimpleWindow(FDisplay, Parent, 0, 0, 50, 50, 0, 0, 0);
    XMapWindow(FDisplay, w);
    return w;
  }
  void SetClass(Window W, const char* Instance, const char* Class) {
    XClassHint hint{const_cast<char*>(Instance), const_cast<char*>(Class)};
    XSetClassHint(FDisplay, W, &hint);
  }
  void SetProperty(Window W, const char* Name, const char* Type, const std::string& Bytes) {
    XChangeProperty(FDisplay, W, XInternAtom(FDisplay, Name, False), XInternAtom(FDisplay, Type, False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(Bytes.data()),
                    static_cast<int>(Bytes.size()));
  }
  void Sync() { XSync(FDisplay, False); }

private:
  Display* FDisplay;
};

class X11Window : public ::testing::Test {
protected:
  void SetUp() override { SharedXvfb(); }
};

TEST_F(X11Window, OnlyTheTopMostOfTwoWindowsOfAClassIsAskedToClose) {
  TXProgram lower(XtermCommand("MediaPlayerClassicW", "first"));
  TXProgram upper(XtermCommand("MediaPlayerClassicW", "second"));
  TXProgram other(XtermCommand("SomeOtherPlayer", "other"));

  const TWindowId found = FindTopLevelWindow("MediaPlayerClassicW", nullptr);
  EXPECT_EQ(found, upper.Window());
  EXPECT_TRUE(AskWindowToClose(found));
  EXPECT_TRUE(upper.WaitForExit(10s));
  EXPECT_TRUE(lower.Running());
  EXPECT_TRUE(other.Running());
  // The next search finds the one that is left.
  EXPECT_EQ(FindTopLevelWindow("MediaPlayerClassicW", nullptr), lower.Window());
}

TEST_F(X11Window, FindsByInstanceOrClassNameByteForByte) {
  TXProgram xterm(XtermCommand("TfmTindal", "slides"));  // instance "xterm", class "TfmTindal"
  const struct {
    const char* Name;
    const char* ClassName;
    bool Found;
  } cases[] = {
      {"class name", "TfmTindal", true},
      {"instance name", "xterm", true},
      {"other case", "tfmtindal", false},
      {"prefix", "TfmTind", false},
      {"longer", "TfmTindalX", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(FindTopLevelWindow(c.ClassName, nullptr), c.Found ? xterm.Window() : 0);
  }
}

TEST_F(X11Window, FindsByTitle) {
  TXProgram xterm(XtermCommand("XTerm", "MainWindow_Quillmarch8602"));
  EXPECT_EQ(FindTopLevelWindow(nullptr, "MainWindow_Quillmarch8602"), xterm.Window());
  EXPECT_EQ(FindTopLevelWindow(nullptr, "MainWindow_Quillmarch860"), 0u);
  EXPECT_EQ(FindTopLevelWindow(nullptr, "mainwindow_quillmarch8602"), 0u);
  EXPECT_EQ(FindTopLevelWindow("XTerm", "MainWindow_Quillmarch8602"), xterm.Window());
  EXPECT_EQ(FindTopLevelWindow("Other", "MainWindow_Quillmarch8602"), 0u);
  EXPECT_TRUE(AskWindowToClose(xterm.Window()));
  EXPECT_TRUE(xterm.WaitForExit(10s));
}

TEST_F(X11Window, EitherTitlePropertyMatches) {
  TTestDisplay x;
  const Window netOnly = x.Create(DefaultRootWindow(x.Get()));
  x.SetProperty(netOnly, "_NET_WM_NAME", "UTF8_STRING", "Pr\xC3\xA4sentation");
  const Window nameOnly = x.Create(DefaultRootWindow(x.Get()));
  x.SetProperty(nameOnly, "WM_NAME", "STRING", "Plain title");
  x.Sync();
  EXPECT_EQ(FindTopLevelWindow(nullptr, "Pr\xC3\xA4sentation"), netOnly);
  EXPECT_EQ(FindTopLevelWindow(nullptr, "Plain title"), nameOnly);
}

TEST_F(X11Window, FindsTheClientInsideAWindowManagersFrame) {
  TTestDisplay x;
  const Window frame = x.Create(DefaultRootWindow(x.Get()));
  x.SetClass(frame, "frame", "FrameOfTheManager");
  const Window decoration = x.Create(frame);
  const Window client = x.Create(frame);
  x.SetClass(client, "player", "screenClass");
  x.SetProperty(client, "WM_STATE", "WM_STATE", std::string(8, '\0'));
  x.Sync();
  EXPECT_EQ(FindTopLevelWindow("screenClass", nullptr), client);
  // Inside a frame only the managed client counts, not the frame or its decoration.
  EXPECT_EQ(FindTopLevelWindow("FrameOfTheManager", nullptr), 0u);
  EXPECT_NE(decoration, client);
}

TEST_F(X11Window, AWindowWithoutTheCloseProtocolIsLeftToTheWindowManager) {
  TTestDisplay manager;
  // Standing in for the window manager: the one client that may redirect the root's children.
  XSelectInput(manager.Get(), DefaultRootWindow(manager.Get()), SubstructureRedirectMask);
  const Window plain = manager.Create(DefaultRootWindow(manager.Get()));
  manager.SetClass(plain, "clock", "screenClass");
  manager.Sync();

  ASSERT_EQ(FindTopLevelWindow("screenClass", nullptr), plain);
  EXPECT_TRUE(AskWindowToClose(plain));

  const Atom closeWindow = XInternAtom(manager.Get(), "_NET_CLOSE_WINDOW", False);
  bool asked = false;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!asked && std::chrono::steady_clock::now() < deadline) {
    while (!asked && XPending(manager.Get()) > 0) {
      XEvent event;
      XNextEvent(manager.Get(), &event);
      asked = event.type == ClientMessage && event.xclient.message_type == closeWindow &&
              event.xclient.window == plain;
    }
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(asked);
}

// The close request is the only one there is to make: a look-up alone, or a request for no window,
// closes nothing.
TEST_F(X11Window, NothingButACloseRequestClosesAWindow) {
  TXProgram xterm(XtermCommand("MediaPlayerClassicW", "stays"));
  EXPECT_EQ(FindTopLevelWindow("MediaPlayerClassicW", nullptr), xterm.Window());
  EXPECT_FALSE(AskWindowToClose(0));
  EXPECT_FALSE(xterm.WaitForExit(300ms));
}

TEST_F(X11Window, AVanishedWindowIsNoError) {
  TTestDisplay x;
  const Window gone = x.Create(DefaultRootWindow(x.Get()));
  x.Sync();
  XDestroyWindow(x.Get(), gone);
  x.Sync();
  EXPECT_TRUE(AskWindowToClose(gone));
  EXPECT_EQ(FindTopLevelWindow("anything", nullptr), 0u);
}

TEST_F(X11Window, WindowsThatComeAndGoDuringSearchesFromManyThreads) {
  TXProgram stays(XtermCommand("TfmTindal", "stays"));
  std::atomic<bool> stop{false};
  // Opened before any thread runs: opening a display reads the authority file through libXau,
  // which keeps its file name in a buffer of its own.
  TTestDisplay x;
  // Windows of the searched class made and destroyed as fast as the server takes them, so that
  // searches meet windows that vanish between two of their requests.
  std::thread churn([&] {
    while (!stop.load()) {
      const Window w = x.Create(DefaultRootWindow(x.Get()));
      x.SetClass(w, "churn", "TfmTindal");
      x.SetProperty(w, "WM_NAME", "STRING", "churn");
      XFlush(x.Get());
      XDestroyWindow(x.Get(), w);
      x.Sync();
    }
  });
  std::vector<std::thread> searchers;
  std::atomic<int> searches{0};
  for (int t = 0; t < 6; ++t)
    searchers.emplace_back([&] {
      for (int i = 0; i < 40; ++i) {
        FindTopLevelWindow("TfmTindal", "churn");
        AskWindowToClose(FindTopLevelWindow("churn", nullptr));
        searches.fetch_add(1);
      }
    });
  for (std::thread& searcher : searchers) searcher.join();
  stop.store(true);
  churn.join();
  EXPECT_EQ(searches.load(), 240);
  EXPECT_EQ(FindTopLevelWindow("TfmTindal", nullptr), stays.Window());
}

TEST(X11WindowWithoutDisplay, FindsNothingAndPostsNothing) {
  const char* saved = std::getenv("DISPLAY");
  const std::string display = saved != nullptr ? saved : "";
  for (const char* value : {static_cast<const char*>(nullptr), ":0.987", "nohost.invalid:5"}) {
    SCOPED_TRACE(value != nullptr ? value : "unset");
    if (value == nullptr) unsetenv("DISPLAY");
    else setenv("DISPLAY", value, 1);
    EXPECT_EQ(FindTopLevelWindow("MediaPlayerClassicW", nullptr), 0u);
    EXPECT_FALSE(AskWindowToClose(0x200001));
  }
  if (saved != nullptr) setenv("DISPLAY", display.c_str(), 1);
  else unsetenv("DISPLAY");
}

// The look-ups and posts of closing the players, as the command service makes them.
void CloseThePlayers() {
  for (const char* className : {"screenClass", "MediaPlayerClassicW", "TfmTindal"})
    AskWindowToClose(FindTopLevelWindow(className, nullptr));
  AskWindowToClose(FindTopLevelWindow(nullptr, "MainWindow_Quillmarch8602"));
}

TEST(X11WindowSession, TheCallsOfASessionShareOneConnection) {
  const TTempFolder folder("audit");
  const TXvfbServer server(folder.Path() + "/connections");
  const TDisplayVariable display(server.Display());
  TTestDisplay x(server.Display());
  const Window player = x.Create(DefaultRootWindow(x.Get()));
  x.SetClass(player, "player", "screenClass");
  x.Sync();
  const int before = server.ConnectionsLogged(getpid());
  {
    const TWindowSession session;
    CloseThePlayers();
    EXPECT_EQ(FindTopLevelWindow("screenClass", nullptr), player);
    EXPECT_TRUE(AskWindowToClose(player));
  }
  EXPECT_EQ(server.ConnectionsLogged(getpid()), before + 1);
  // Without a session, each call has a connection of its own.
  EXPECT_EQ(FindTopLevelWindow("screenClass", nullptr), player);
  EXPECT_TRUE(AskWindowToClose(player));
  EXPECT_EQ(server.ConnectionsLogged(getpid()), before + 3);
}

// The session's own limit (window_session.cpp) with a wide margin for a loaded machine: a bound that
// says the call gave up, not a measure of speed.
constexpr auto SessionBound = 1s + 2s;

enum class TSilence { StoppedServer, NeverAccepted, AcceptedNeverAnswered };

const char* NameOf(TSilence Silence) {
  switch (Silence) {
    case TSilence::StoppedServer: return "StoppedServer";
    case TSilence::NeverAccepted: return "NeverAccepted";
    case TSilence::AcceptedNeverAnswered: return "AcceptedNeverAnswered";
  }
  return "";
}

void PrintTo(TSilence Silence, std::ostream* Out) { *Out << NameOf(Silence); }

// A display that does not answer, named by DISPLAY for the test.
class X11WindowWithASilentDisplay : public ::testing::TestWithParam<TSilence> {
protected:
  void SetUp() override {
    if (GetParam() == TSilence::StoppedServer) {
      Server.emplace();
      Stopped.emplace(*Server);
      Display.emplace(Server->Display());
    } else {
      Silent.emplace(GetParam() == TSilence::AcceptedNeverAnswered);
      Display.emplace(Silent->Name());
    }
  }

  std::optional<TXvfbServer> Server;
  std::optional<TStoppedServer> Stopped;
  std::optional<TSilentDisplay> Silent;
  std::optional<TDisplayVariable> Display;
};

TEST_P(X11WindowWithASilentDisplay, EveryCallGivesUpWithinTheLimit) {
  {
    SCOPED_TRACE("one call without a session");
    const auto start = Clock::now();
    EXPECT_EQ(FindTopLevelWindow("screenClass", nullptr), 0u);
    EXPECT_FALSE(AskWindowToClose(0x200001));
    EXPECT_LE(Clock::now() - start, 2 * SessionBound);
  }
  {
    SCOPED_TRACE("all calls of a session within the one limit");
    const auto start = Clock::now();
    {
      const TWindowSession session;
      CloseThePlayers();
      EXPECT_FALSE(AskWindowToClose(0x200001));
    }
    EXPECT_LE(Clock::now() - start, SessionBound);
  }
  {
    SCOPED_TRACE("ten sessions at once, as ten controllers' lines on the pool's workers");
    const auto start = Clock::now();
    std::vector<std::thread> workers;
    std::atomic<int> found{0};
    for (int t = 0; t < 10; ++t)
      workers.emplace_back([&] {
        const TWindowSession session;
        CloseThePlayers();
        found.fetch_add(FindTopLevelWindow("screenClass", nullptr) != 0 ? 1 : 0);
      });
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(found.load(), 0);
    EXPECT_LE(Clock::now() - start, SessionBound);
  }
}

TEST_P(X11WindowWithASilentDisplay, TheDisplayCheckGivesUpAtItsLimit) {
  const auto start = Clock::now();
  EXPECT_FALSE(TXConnection(Clock::now() + 300ms).Ready());
  const auto waited = Clock::now() - start;
  // It waited for the answer until the limit, and no longer than the margin past it.
  EXPECT_GE(waited, 300ms);
  EXPECT_LE(waited, 300ms + 2s);
}

// Keeping the screen on never holds the start longer than one run's limit: the server that does not
// answer is skipped, and nothing is left to let go.
TEST_P(X11WindowWithASilentDisplay, TheScreenSaverIsSkippedWithinTheLimit) {
  const auto start = Clock::now();
  {
    const TXScreenSaver saver;
    EXPECT_TRUE(saver.Means().empty());
  }
  EXPECT_LE(Clock::now() - start, SessionBound);
}

INSTANTIATE_TEST_SUITE_P(Silences, X11WindowWithASilentDisplay,
                         ::testing::Values(TSilence::StoppedServer, TSilence::NeverAccepted,
                                           TSilence::AcceptedNeverAnswered),
                         [](const ::testing::TestParamInfo<TSilence>& Info) { return NameOf(Info.param); });

TEST(X11WindowStoppedServer, CallsWorkAgainOnceTheServerGoesOn) {
  const TXvfbServer server;
  const TDisplayVariable display(server.Display());
  TTestDisplay x(server.Display());
  const Window player = x.Create(DefaultRootWindow(x.Get()));
  x.SetClass(player, "player", "TfmTindal");
  x.Sync();
  ASSERT_EQ(FindTopLevelWindow("TfmTindal", nullptr), player);
  EXPECT_TRUE(TXConnection(Clock::now() + 3s).Ready());
  {
    const TStoppedServer stopped(server);
    const auto start = Clock::now();
    EXPECT_EQ(FindTopLevelWindow("TfmTindal", nullptr), 0u);
    EXPECT_LE(Clock::now() - start, SessionBound);
  }
  EXPECT_TRUE(TXConnection(Clock::now() + 3s).Ready());
  EXPECT_EQ(FindTopLevelWindow("TfmTindal", nullptr), player);
  EXPECT_TRUE(AskWindowToClose(player));
}

}  // namespace
