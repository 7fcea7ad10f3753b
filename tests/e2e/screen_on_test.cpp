// The screen stays lit while quelt shows it, on private X servers whose screen saver times out
// after a minute, and the desktop's idle inhibitor on a private session bus.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <xcb/screensaver.h>

#include "child_process.h"
#include "quelt_process.h"
#include "session_bus.h"
#include "udp_listener.h"
#include "wait_until.h"
#include "x_client.h"
#include "xvfb_server.h"

using namespace std::chrono_literals;

namespace {

// What the screen saver extension tells of a display's saver.
struct TSaver {
  int State = -1;  // XCB_SCREENSAVER_STATE_OFF, _ON or _DISABLED
  std::chrono::milliseconds Idle{0};
};

TSaver QuerySaver(const std::string& Display) {
  TSaver saver;
  xcb_connection_t* c = xcb_connect(Display.c_str(), nullptr);
  if (xcb_connection_has_error(c) == 0) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    if (auto* info = xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, root), nullptr)) {
      saver.State = info->state;
      saver.Idle = std::chrono::milliseconds(info->ms_since_user_input);
      std::free(info);
    }
  }
  xcb_disconnect(c);
  return saver;
}

bool SaverIs(const std::string& Display, int State) { return QuerySaver(Display).State == State; }

Window WaitForWindow(const std::string& Display, TQueltProcess& Quelt) {
  TXClient x(Display);
  std::vector<Window> found;
  EXPECT_TRUE(WaitUntil([&] { return !(found = x.FindByTitle("fmIndex")).empty(); }, 10s)) << Quelt.Stderr();
  return found.empty() ? 0 : found.front();
}

struct TEnd {
  const char* Name;
  std::function<void(TQueltProcess&, const std::string& Display, Window)> Do;
  bool Orderly;
};

// Esc as a key event sent to the window, not typed through the input extension: typed input would
// count as the user's and start the saver's minute over.
const TEnd Ends[] = {
    {"Esc", [](TQueltProcess&, const std::string& Display, Window W) {
       RunCommand("DISPLAY=" + Display + " xdotool key --window " + std::to_string(W) + " Escape >/dev/null 2>&1");
     }, true},
    {"SIGTERM", [](TQueltProcess& Quelt, const std::string&, Window) { Quelt.Signal(SIGTERM); }, true},
    {"SIGKILL", [](TQueltProcess& Quelt, const std::string&, Window) { Quelt.Signal(SIGKILL); }, false},
};

// One server for all ends, so that the minute's wait comes once: the first run holds the saver off
// past its one-minute time-out, which is then made 5 s; each later run finds the saver on, turns it
// off and holds it off past those 5 s. When the suspension goes, the server counts its time-out
// afresh, so after each end the saver comes back within the 5 s.
TEST(ScreenSaver, StaysOffWhileQueltShowsAndComesBackAfterEachEnd) {
  const TXvfbServer xvfb("", {"-s", "1"});
  const std::string display = xvfb.Display();
  ASSERT_EQ(QuerySaver(display).State, XCB_SCREENSAVER_STATE_OFF);
  TStagedFolder folder;
  bool first = true;
  for (const TEnd& end : Ends) {
    SCOPED_TRACE(end.Name);
    TQueltProcess quelt(folder.Executable(), display, folder.SessionFolder());
    const Window window = WaitForWindow(display, quelt);
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(WaitUntil([&] { return SaverIs(display, XCB_SCREENSAVER_STATE_OFF); }, 5s));
    if (first) {
      // The time-out is 60 s of no input; quelt's start gave none.
      ASSERT_TRUE(WaitUntil([&] { return QuerySaver(display).Idle >= 63s; }, 80s));
      EXPECT_EQ(QuerySaver(display).State, XCB_SCREENSAVER_STATE_OFF);
      ASSERT_EQ(RunCommand("DISPLAY=" + display + " xset s 5 5"), 0);
      first = false;
    } else {
      EXPECT_FALSE(WaitUntil([&] { return !SaverIs(display, XCB_SCREENSAVER_STATE_OFF); }, 7s));
    }
    end.Do(quelt, display, window);
    const auto status = quelt.WaitForExit(10s);
    ASSERT_TRUE(status.has_value()) << "quelt did not end";
    if (end.Orderly) {
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << quelt.Stderr();
    }
    EXPECT_TRUE(WaitUntil([&] { return SaverIs(display, XCB_SCREENSAVER_STATE_ON); }, 10s));
  }
}

// What the run log and the operator are told at start, and what a desktop's idle inhibitor hears.
struct TStartCase {
  const char* Name;
  std::vector<std::string> XvfbExtra;
  const char* InhibitService;  // the stand-in's kind on a private session bus; null: no bus
  const char* LogLine;
  const char* StderrLine;
  const char* Records;  // the stand-in's, after quelt's end
};

void PrintTo(const TStartCase& Case, std::ostream* Out) { *Out << Case.Name; }

const TStartCase StartCases[] = {
    {"x11_and_session_bus", {}, "screensaver", "screen-on=x11-screensaver,session-bus",
     "quelt: the screen is kept on by x11-screensaver,session-bus\n",
     "Inhibit quelt|showing the presentation screen -> 7\nUnInhibit 7\n"},
    {"x11_and_portal", {}, "portal", "screen-on=x11-screensaver,portal",
     "quelt: the screen is kept on by x11-screensaver,portal\n",
     "Inhibit |8|showing the presentation screen -> /org/freedesktop/portal/desktop/request/quelt/t7\n"
     "Close /org/freedesktop/portal/desktop/request/quelt/t7\n"},
    {"nothing", {"-extension", "MIT-SCREEN-SAVER"}, nullptr, "screen-on=none", "quelt: nothing keeps the screen on\n", ""},
};

class ScreenOnAtStart : public ::testing::TestWithParam<TStartCase> {};

TEST_P(ScreenOnAtStart, IsLoggedOnceAndLetGoAtTheEnd) {
  const TStartCase& c = GetParam();
  const TXvfbServer xvfb("", c.XvfbExtra);
  std::optional<TSessionBus> bus;
  TStartExtras extras;
  if (c.InhibitService != nullptr) {
    bus.emplace();
    bus->StartInhibitService(c.InhibitService);
    extras.Environment.emplace_back("DBUS_SESSION_BUS_ADDRESS", bus->Address());
  } else {
    extras.Environment.emplace_back("DBUS_SESSION_BUS_ADDRESS", "");
  }
  TUdpListener log(19800);
  TStagedFolder folder;
  TQueltProcess quelt(folder.Executable(), xvfb.Display(), folder.SessionFolder(), extras);
  log.TakeOnlyFromProcess(quelt.Pid());
  // The start marker and the launch tables come first, then the line, before any command's.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(log.ReceiveData(10s).has_value());
  const auto line = log.ReceiveData(10s);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->substr(line->find(']') + 2), std::string(c.LogLine) + "\r\n");
  ASSERT_NE(WaitForWindow(xvfb.Display(), quelt), 0u);
  quelt.Signal(SIGTERM);
  const auto status = quelt.WaitForExit(10s);
  ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_EQ(quelt.Stderr(), c.StderrLine);
  if (bus) {
    EXPECT_EQ(bus->Records(), c.Records);
  }
}

INSTANTIATE_TEST_SUITE_P(, ScreenOnAtStart, ::testing::ValuesIn(StartCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
