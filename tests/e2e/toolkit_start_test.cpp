// The toolkit's start, as quelt makes it: nothing from the command line reaches it, and a toolkit
// that cannot start ends quelt in order of a kind (its line, the stop line, exit 1), never by abort.

#include <chrono>
#include <csignal>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "controller.h"
#include "quelt_process.h"
#include "udp_listener.h"
#include "vanishing_display.h"
#include "wait_until.h"
#include "x_client.h"
#include "xvfb_server.h"

// After the toolkit's headers, which must come before Xlib's macros.
#include <X11/Xutil.h>

using namespace std::chrono_literals;

namespace {

const std::regex Reply("HTTP/1\\.1 200 OK\r\n[^]*\r\n\r\nOK\r\n");
// What an ordinary start prints: at most the one notice of what keeps the screen on.
const std::regex StartNotice("(quelt: (the screen is kept on by [a-z0-9,-]+|nothing keeps the screen on)\n)?");

// The run log's listener, taking only the datagrams of the quelt a test started.
class ToolkitStart : public ::testing::Test {
protected:
  void Start(const std::string& Display, const TStartExtras& Extras) {
    Quelt = std::make_unique<TQueltProcess>(Folder.Executable(), Display, Folder.SessionFolder(), Extras);
    Log.TakeOnlyFromProcess(Quelt->Pid());
  }

  // The exit status once quelt has ended by itself, or a failure.
  int ExitStatus() {
    const auto status = Quelt->WaitForExit(10s);
    EXPECT_TRUE(status.has_value()) << "quelt did not end";
    return status.value_or(-1);
  }

  void ExpectStopLineLast() {
    const auto end = Log.ReceiveUntil("[quelt] stop @", 5s);
    ASSERT_FALSE(end.empty()) << "no run log at all";
    EXPECT_EQ(end.back().rfind("[quelt] stop @ ", 0), 0u) << "the stop line is sent, and last";
  }

  TUdpListener Log{19800};
  TStagedFolder Folder;
  std::unique_ptr<TQueltProcess> Quelt;
};

// Each case holds options of the toolkit's command line that changed quelt's window (its size, its
// caption, its class), its display or whether it showed at all.
struct TOptionsCase {
  const char* Name;
  std::vector<std::string> Arguments;
};

const TOptionsCase OptionsCases[] = {
    {"Geometry", {"-geometry", "200x100+5+5"}},
    {"WindowGeometry", {"-qwindowgeometry", "200x100+5+5"}},
    {"WindowTitle", {"-qwindowtitle", "other"}},
    {"ResourceName", {"-name", "other"}},
    {"OffscreenPlatform", {"-platform", "offscreen"}},
    {"AnotherDisplay", {"-display", ":159"}},
    {"All", {"-display", ":159", "-platform", "offscreen", "-geometry", "1x1", "-qwindowtitle", "x", "-name", "x"}},
};

void PrintTo(const TOptionsCase& Case, std::ostream* Out) { *Out << Case.Name; }

class ToolkitOptions : public ToolkitStart, public ::testing::WithParamInterface<TOptionsCase> {};

TEST_P(ToolkitOptions, OnTheCommandLineChangeNothing) {
  TStartExtras extras;
  extras.Arguments = GetParam().Arguments;
  Start(SharedXvfb().Display(), extras);
  const TXClient x(SharedXvfb().Display());
  std::vector<Window> windows;
  ASSERT_TRUE(WaitUntil([&] { return !(windows = x.FindByTitle("fmIndex")).empty(); }, 10s)) << Quelt->Stderr();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_TRUE(WaitUntil([&] { return x.Geometry(windows[0]) == QRect(0, 0, 1920, 1080); }, 5s))
      << "the window has " << x.Geometry(windows[0]).width() << "x" << x.Geometry(windows[0]).height();
  XClassHint hint{};
  ASSERT_NE(XGetClassHint(x.Raw(), windows[0], &hint), 0);
  const std::string instance = hint.res_name;
  XFree(hint.res_name);
  XFree(hint.res_class);
  EXPECT_EQ(instance, "quelt");
  EXPECT_TRUE(std::regex_match(Converse(10080, "\r\n", 10s), Reply));

  Quelt->Signal(SIGTERM);
  const int status = ExitStatus();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(std::regex_match(Quelt->Stderr(), StartNotice)) << Quelt->Stderr();
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolkitOptions, ::testing::ValuesIn(OptionsCases),
                         [](const ::testing::TestParamInfo<TOptionsCase>& Info) { return std::string(Info.param.Name); });

// Each case is a toolkit that cannot start: a platform plugin that the operator names and that is not
// there (one of them named like the X11 one, so that the display check passes first), and an X
// server that goes away between quelt's check of it and the toolkit's connection.
struct TCannotStartCase {
  const char* Name;
  const char* Platform;  // QT_QPA_PLATFORM; empty: none named
  bool DisplayVanishes;
};

const TCannotStartCase CannotStartCases[] = {
    {"AMissingPlatform", "bogus", false},
    {"AMissingPlatformNamedLikeX11", "xcb-nope", false},
    {"ADisplayGoneAfterItsCheck", "", true},
};

void PrintTo(const TCannotStartCase& Case, std::ostream* Out) { *Out << Case.Name; }

// The lines on stderr that quelt wrote itself.
int LinesOfQuelt(const std::string& Stderr) {
  int lines = 0;
  for (std::size_t at = 0; at < Stderr.size(); at = Stderr.find('\n', at) + 1) {
    lines += Stderr.compare(at, 7, "quelt: ") == 0;
    if (Stderr.find('\n', at) == std::string::npos) break;
  }
  return lines;
}

class ToolkitThatCannotStart : public ToolkitStart, public ::testing::WithParamInterface<TCannotStartCase> {};

TEST_P(ToolkitThatCannotStart, EndsQueltWithItsLineTheStopLineAndExitCodeOne) {
  std::unique_ptr<TVanishingDisplay> vanishing;
  if (GetParam().DisplayVanishes) vanishing = std::make_unique<TVanishingDisplay>(SharedXvfb().Display());
  TStartExtras extras;
  extras.Environment = {{"QT_QPA_PLATFORM", GetParam().Platform}};
  Start(vanishing ? vanishing->Name() : SharedXvfb().Display(), extras);
  const int status = ExitStatus();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  ExpectStopLineLast();
  // The toolkit's own warnings come before; quelt's is one line.
  const std::string err = Quelt->Stderr();
  const std::regex ours("(^|\n)quelt: the toolkit cannot start \\([^\n]+\\); no window can be shown, ending\n$");
  EXPECT_TRUE(std::regex_search(err, ours)) << err;
  EXPECT_EQ(LinesOfQuelt(err), 1) << err;
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolkitThatCannotStart, ::testing::ValuesIn(CannotStartCases),
                         [](const ::testing::TestParamInfo<TCannotStartCase>& Info) { return std::string(Info.param.Name); });

}  // namespace
