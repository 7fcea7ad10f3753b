#include "x11_window.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

// gtest before Xlib, whose macros (None, Bool, Status) would break gtest's own names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "x_program.h"
#include "xvfb_server.h"

namespace {

using namespace std::chrono_literals;

// A connection of the test's own, to make windows that no toolkit would make: frames, windows
// without a close protocol, windows with only one kind of title.
class TTestDisplay {
public:
  TTestDisplay() : FDisplay(XOpenDisplay(SharedXvfb().Display().c_str())) {}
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

  const HWND found = FindWindowA("MediaPlayerClassicW", nullptr);
  EXPECT_EQ(found, upper.Window());
  EXPECT_TRUE(PostMessageA(found, WM_SYSCOMMAND, SC_CLOSE, 0));
  EXPECT_TRUE(upper.WaitForExit(10s));
  EXPECT_TRUE(lower.Running());
  EXPECT_TRUE(other.Running());
  // The next search finds the one that is left.
  EXPECT_EQ(FindWindowA("MediaPlayerClassicW", nullptr), lower.Window());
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
    EXPECT_EQ(FindWindowA(c.ClassName, nullptr), c.Found ? xterm.Window() : 0);
  }
}

TEST_F(X11Window, FindsByTitle) {
  TXProgram xterm(XtermCommand("XTerm", "MainWindow_Quillmarch8602"));
  EXPECT_EQ(FindWindowA(nullptr, "MainWindow_Quillmarch8602"), xterm.Window());
  EXPECT_EQ(FindWindowA(nullptr, "MainWindow_Quillmarch860"), 0u);
  EXPECT_EQ(FindWindowA(nullptr, "mainwindow_quillmarch8602"), 0u);
  EXPECT_EQ(FindWindowA("XTerm", "MainWindow_Quillmarch8602"), xterm.Window());
  EXPECT_EQ(FindWindowA("Other", "MainWindow_Quillmarch8602"), 0u);
  EXPECT_TRUE(PostMessageA(xterm.Window(), WM_SYSCOMMAND, SC_CLOSE, 0));
  EXPECT_TRUE(xterm.WaitForExit(10s));
}

TEST_F(X11Window, EitherTitlePropertyMatches) {
  TTestDisplay x;
  const Window netOnly = x.Create(DefaultRootWindow(x.Get()));
  x.SetProperty(netOnly, "_NET_WM_NAME", "UTF8_STRING", "Pr\xC3\xA4sentation");
  const Window nameOnly = x.Create(DefaultRootWindow(x.Get()));
  x.SetProperty(nameOnly, "WM_NAME", "STRING", "Plain title");
  x.Sync();
  EXPECT_EQ(FindWindowA(nullptr, "Pr\xC3\xA4sentation"), netOnly);
  EXPECT_EQ(FindWindowA(nullptr, "Plain title"), nameOnly);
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
  EXPECT_EQ(FindWindowA("screenClass", nullptr), client);
  // Inside a frame only the managed client counts, not the frame or its decoration.
  EXPECT_EQ(FindWindowA("FrameOfTheManager", nullptr), 0u);
  EXPECT_NE(decoration, client);
}

TEST_F(X11Window, AWindowWithoutTheCloseProtocolIsLeftToTheWindowManager) {
  TTestDisplay manager;
  // Standing in for the window manager: the one client that may redirect the root's children.
  XSelectInput(manager.Get(), DefaultRootWindow(manager.Get()), SubstructureRedirectMask);
  const Window plain = manager.Create(DefaultRootWindow(manager.Get()));
  manager.SetClass(plain, "clock", "screenClass");
  manager.Sync();

  ASSERT_EQ(FindWindowA("screenClass", nullptr), plain);
  EXPECT_TRUE(PostMessageA(plain, WM_SYSCOMMAND, SC_CLOSE, 0));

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

TEST_F(X11Window, OtherMessagesAreNotPosted) {
  TXProgram xterm(XtermCommand("MediaPlayerClassicW", "stays"));
  EXPECT_FALSE(PostMessageA(xterm.Window(), 0x0010, 0, 0));
  EXPECT_FALSE(PostMessageA(xterm.Window(), WM_SYSCOMMAND, 0xF020, 0));
  EXPECT_FALSE(PostMessageA(0, WM_SYSCOMMAND, SC_CLOSE, 0));
  EXPECT_FALSE(xterm.WaitForExit(300ms));
}

TEST_F(X11Window, AVanishedWindowIsNoError) {
  TTestDisplay x;
  const Window gone = x.Create(DefaultRootWindow(x.Get()));
  x.Sync();
  XDestroyWindow(x.Get(), gone);
  x.Sync();
  EXPECT_TRUE(PostMessageA(gone, WM_SYSCOMMAND, SC_CLOSE, 0));
  EXPECT_EQ(FindWindowA("anything", nullptr), 0u);
}

TEST_F(X11Window, WindowsThatComeAndGoDuringSearchesFromManyThreads) {
  TXProgram stays(XtermCommand("TfmTindal", "stays"));
  std::atomic<bool> stop{false};
  // Windows of the searched class made and destroyed as fast as the server takes them, so that
  // searches meet windows that vanish between two of their requests.
  std::thread churn([&] {
    TTestDisplay x;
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
        FindWindowA("TfmTindal", "churn");
        PostMessageA(FindWindowA("churn", nullptr), WM_SYSCOMMAND, SC_CLOSE, 0);
        searches.fetch_add(1);
      }
    });
  for (std::thread& searcher : searchers) searcher.join();
  stop.store(true);
  churn.join();
  EXPECT_EQ(searches.load(), 240);
  EXPECT_EQ(FindWindowA("TfmTindal", nullptr), stays.Window());
}

TEST(X11WindowWithoutDisplay, FindsNothingAndPostsNothing) {
  const char* saved = std::getenv("DISPLAY");
  const std::string display = saved != nullptr ? saved : "";
  for (const char* value : {static_cast<const char*>(nullptr), ":0.987", "nohost.invalid:5"}) {
    SCOPED_TRACE(value != nullptr ? value : "unset");
    if (value == nullptr) unsetenv("DISPLAY");
    else setenv("DISPLAY", value, 1);
    EXPECT_EQ(FindWindowA("MediaPlayerClassicW", nullptr), 0u);
    EXPECT_FALSE(PostMessageA(0x200001, WM_SYSCOMMAND, SC_CLOSE, 0));
  }
  if (saved != nullptr) setenv("DISPLAY", display.c_str(), 1);
  else unsetenv("DISPLAY");
}

}  // namespace
