#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child_process.h"
#include "controller.h"
#include "loopback.h"
#include "network_namespace.h"
#include "quelt_process.h"
#include "rsyslog_daemon.h"
#include "xvfb_server.h"

using namespace std::chrono_literals;

namespace {

constexpr unsigned short CommandPort = 10080, LogPort = 19800, CollectorPort = 10514;

// The lines of a log file, each parsed as "time host text".
struct TLine {
  std::string Time, Host, Text;
};
std::vector<TLine> LogLines(const std::string& Path) {
  static const std::regex shape(R"((\S+) (\S+) (.*))");
  std::vector<TLine> lines;
  std::istringstream text(ReadFile(Path));
  for (std::string line; std::getline(text, line);) {
    std::smatch parts;
    EXPECT_TRUE(std::regex_match(line, parts, shape)) << line;
    lines.push_back({parts[1], parts[2], parts[3]});
  }
  return lines;
}

bool HasStopLine(const std::string& Path) { return ReadFile(Path).find(" [quelt] stop @ ") != std::string::npos; }

// A screen: quelt staged with two types, and the system log drop-in as the package installs it.
class SystemLog : public ::testing::Test {
protected:
  void SetUp() override {
    if (const auto why = NamespacesUnavailable()) GTEST_SKIP() << *why;
    ASSERT_EQ(RunCommand("command -v rsyslogd >/dev/null"), 0) << "rsyslogd is not installed: run scripts/install-deps.sh";
    Screen = std::make_unique<TNetworkNamespace>("screen");
    Folder.Write("ext.ini", ".ppt=ppt\r\n.mp4=video\r\n");
    Folder.Write("bin.ini", "ppt=/bin/true\r\nvideo=/bin/true\r\n");
    std::filesystem::create_directory(ScreenLogs.Path() + "/work");
  }

  // The drop-in with its log file in the screen's folder.
  std::string DropIn() const { return ScreenDropIn(ScreenLog()); }
  std::string ScreenLog() const { return ScreenLogs.Path() + "/quelt.log"; }

  // One run of quelt in the screen: its start, a controller's request, its orderly end.
  void RunQuelt() {
    TInNamespace inScreen(*Screen);
    TQueltProcess quelt(Folder.Executable(), SharedXvfb().Display(), Folder.SessionFolder());
    std::string reply;
    ASSERT_TRUE(WaitUntil([&] { return (reply = Converse(CommandPort, "OPEN talk.ppt\r\nCLOSE \r\n\r\n", 5s)).size() == 143; }, 15s))
        << reply << quelt.Stderr();
    quelt.Signal(SIGTERM);
    const auto status = quelt.WaitForExit(10s);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << quelt.Stderr();
  }

  // The run as the file holds it: from Host, in the order quelt sent it, each datagram one line.
  void ExpectRun(const std::vector<TLine>& Lines, const std::string& Host) {
    static const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}[+-]\d\d:\d\d)");
    static const std::regex stamped(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] ([^]*))");
    static const std::regex stop(R"(\[quelt\] stop @ \d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
    const std::string res = Folder.Path() + "res/";
    // The start marker and the four table texts (CR LF, ext.ini, bin.ini, CR LF), each whole.
    const std::vector<std::string> start{"<!>", "", ".ppt=ppt#015#012.mp4=video", "ppt=/bin/true#015#012video=/bin/true", ""};
    // What keeps the screen on, each request line with what it did, then the stop line.
    const std::vector<std::string> requests{"screen-on=x11-screensaver", "OPEN talk.ppt", "cmd=OPEN", "filename=talk.ppt", "ext=.ppt", "bin=ppt",
                                            res, res + "talk.ppt", "CLOSE ", "cmd=CLOSE", "filename=", ""};
    ASSERT_EQ(Lines.size(), start.size() + requests.size() + 1);
    for (std::size_t i = 0; i < Lines.size(); ++i) {
      SCOPED_TRACE("line " + std::to_string(i + 1) + ": " + Lines[i].Text);
      EXPECT_TRUE(std::regex_match(Lines[i].Time, time)) << Lines[i].Time;
      EXPECT_EQ(Lines[i].Host, Host);
      std::smatch request;
      if (i < start.size()) {
        EXPECT_EQ(Lines[i].Text, start[i]);
      } else if (i < start.size() + requests.size()) {
        ASSERT_TRUE(std::regex_match(Lines[i].Text, request, stamped));
        EXPECT_EQ(request[1], requests[i - start.size()]);
      } else {
        EXPECT_TRUE(std::regex_match(Lines[i].Text, stop));
      }
    }
  }

  std::unique_ptr<TNetworkNamespace> Screen;
  TStagedFolder Folder;
  TTempFolder ScreenLogs{"rsyslog-screen"};
};

TEST_F(SystemLog, TheRunArrivesInTheFileWholeAndInOrder) {
  TRsyslogd rsyslogd(*Screen, "screen-7", ScreenLogs.Path() + "/work", DropIn(), SOCK_DGRAM, LogPort);
  ASSERT_FALSE(HasFatalFailure());
  RunQuelt();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(WaitUntil([&] { return HasStopLine(ScreenLog()); }, 15s)) << ReadFile(ScreenLog());
  const std::string printed = rsyslogd.Stop();
  ExpectRun(LogLines(ScreenLog()), "screen-7");
  EXPECT_EQ(printed, "") << "rsyslogd had something to say about the drop-in";
}

TEST_F(SystemLog, EachDatagramOfAnySenderIsOneLine) {
  TRsyslogd rsyslogd(*Screen, "screen-7", ScreenLogs.Path() + "/work", DropIn(), SOCK_DGRAM, LogPort);
  ASSERT_FALSE(HasFatalFailure());
  struct TCase {
    const char* Name;
    std::string Datagram;
    std::optional<std::string> Line;  // the text of its line; none when rsyslog records nothing
  };
  const TCase cases[] = {
      {"one character", "a", "a"},
      {"a bare CR LF", "\r\n", ""},
      {"a CR without LF", "x\r", "x"},
      {"no closing CR LF", "no end", "no end"},
      {"inner line ends", "a\r\nb\r\n", "a#015#012b"},
      {"a tab", "a\tb\r\n", "a#011b"},
      {"UTF-8", "\xc3\xa4\r\n", "\xc3\xa4"},
      {"an empty datagram", "", std::nullopt},
      {"the last", "end\r\n", "end"},
  };
  std::vector<std::string> expected;
  {
    TInNamespace inScreen(*Screen);
    const int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in target = loopback::Address(LogPort);
    for (const TCase& c : cases) {
      ASSERT_EQ(sendto(sender, c.Datagram.data(), c.Datagram.size(), 0, reinterpret_cast<const sockaddr*>(&target),
                       sizeof target),
                static_cast<ssize_t>(c.Datagram.size()))
          << c.Name;
      if (c.Line) expected.push_back(*c.Line);
    }
    close(sender);
  }
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(ScreenLog()).find(" end\n") != std::string::npos; }, 15s))
      << ReadFile(ScreenLog());
  EXPECT_EQ(rsyslogd.Stop(), "");
  std::vector<std::string> texts;
  for (const TLine& line : LogLines(ScreenLog())) texts.push_back(line.Text);
  EXPECT_EQ(texts, expected);
}

TEST_F(SystemLog, TheScreenForwardsItsRunToTheCollectorInOrder) {
  const auto collector = std::make_unique<TNetworkNamespace>("collector");
  JoinByVeth(*Screen, {"192.0.2.1/24"}, *collector, {"192.0.2.2/24"});
  const TTempFolder collectorLogs("rsyslog-collector");
  std::filesystem::create_directory(collectorLogs.Path() + "/work");
  const std::string received = collectorLogs.Path() + "/quelt/";
  TRsyslogd central(*collector, "collector-1", collectorLogs.Path() + "/work", CollectorConfig(collectorLogs.Path()),
                    SOCK_STREAM, CollectorPort);
  ASSERT_FALSE(HasFatalFailure());
  TRsyslogd screen(*Screen, "screen-7", ScreenLogs.Path() + "/work", ScreenDropIn(ScreenLog(), "192.0.2.2"), SOCK_DGRAM,
                   LogPort);
  ASSERT_FALSE(HasFatalFailure());

  RunQuelt();
  ASSERT_FALSE(HasFatalFailure());
  const std::string screenFile = received + "screen-7.log";
  ASSERT_TRUE(WaitUntil([&] { return HasStopLine(screenFile); }, 20s)) << ReadFile(screenFile);
  EXPECT_EQ(screen.Stop(), "");
  EXPECT_EQ(central.Stop(), "");

  // The collector holds the screen's run under the screen's name, line for line as the screen does,
  // and the same lines in the file of all screens.
  ExpectRun(LogLines(screenFile), "screen-7");
  EXPECT_EQ(ReadFile(screenFile), ReadFile(ScreenLog()));
  EXPECT_EQ(ReadFile(collectorLogs.Path() + "/quelt-screens.log"), ReadFile(ScreenLog()));
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(received)) files.push_back(entry.path().filename());
  EXPECT_EQ(files, std::vector<std::string>{"screen-7.log"});
}

}  // namespace
