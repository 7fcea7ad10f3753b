// The collector's metrics end to end, with real parts only, each in a network namespace the test
// makes: two screens running quelt, each with the system log drop-in forwarding to a collector; the
// collector's rsyslogd with the shipped collector file, mtail with the shipped program reading the
// file of all screens, and Prometheus with the shipped scrape job, rules and page, set up as the
// README tells an operator to (with intervals of a second). After a known sequence on the screens
// the metrics, the alerts and the page say what happened; the page's screenshot is kept.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child_process.h"
#include "controller.h"
#include "metric_samples.h"
#include "network_namespace.h"
#include "quelt_process.h"
#include "rsyslog_daemon.h"
#include "temp_folder.h"
#include "x_client.h"
#include "xvfb_server.h"

using namespace std::chrono_literals;

namespace {

constexpr unsigned short CommandPort = 10080, LogPort = 19800, CollectorPort = 10514, MtailPort = 3903;
const std::string Prometheus = "http://127.0.0.1:9090";

// The shipped scrape job at the end of scrape_configs and the rule file in rule_files, as the
// README's commands put them into Debian's /etc/prometheus/prometheus.yml.
std::string PrometheusConfig() {
  return "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
         "rule_files:\n  - " QUELT_SOURCE_DIR "/packaging/prometheus/quelt-rules.yml\n"
         "scrape_configs:\n" +
         ReadFile(QUELT_SOURCE_DIR "/packaging/prometheus/quelt-scrape.yml");
}

// A program of the collector's, started in its namespace, ended with SIGTERM when the test is done.
class TDaemon {
public:
  TDaemon(const TNetworkNamespace& Space, const std::vector<std::string>& Command) {
    TInNamespace inSpace(Space);
    FProcess = std::make_unique<TChildProcess>(Command);
  }
  ~TDaemon() {
    FProcess->Signal(SIGTERM);
    FProcess->WaitForExit(15s);
  }
  TChildProcess& Process() { return *FProcess; }

private:
  std::unique_ptr<TChildProcess> FProcess;
};

// One screen: its namespace joined to the collector's, its rsyslogd forwarding there under the
// screen's host name, and a staged quelt that the test starts and ends.
struct TScreen {
  TScreen(const std::string& Name, const TNetworkNamespace& Collector, const std::string& Address,
          const std::string& CollectorAddress)
      : Host(Name), Space(Name) {
    JoinByVeth(Space, {Address + "/24"}, Collector, {CollectorAddress + "/24"});
    std::filesystem::create_directory(Logs.Path() + "/work");
    Folder.Write("ext.ini", ".ppt=ppt\r\n.mp4=video\r\n.clk=clock\r\n");
    Folder.Write("bin.ini", "ppt=/bin/true\r\nvideo=/bin/true\r\nclock=/bin/true\r\n");
    Rsyslogd = std::make_unique<TRsyslogd>(Space, Name, Logs.Path() + "/work",
                                           ScreenDropIn(Logs.Path() + "/quelt.log", CollectorAddress), SOCK_DGRAM,
                                           LogPort);
  }

  void StartQuelt() {
    TInNamespace inScreen(Space);
    Quelt = std::make_unique<TQueltProcess>(Folder.Executable(), SharedXvfb().Display(), Folder.SessionFolder());
    std::string reply;
    EXPECT_TRUE(WaitUntil([&] { return !(reply = Converse(CommandPort, "\r\n", 2s)).empty(); }, 15s))
        << "quelt on " << Host << " did not answer: " << Quelt->Stderr();
  }

  // A controller's lines on one connection; the reply must come.
  void Send(const std::string& Lines) {
    TInNamespace inScreen(Space);
    EXPECT_EQ(Converse(CommandPort, Lines + "\r\n", 10s).size(), 143u) << Host << ": " << Lines;
  }

  void End(int Signal) {
    Quelt->Signal(Signal);
    EXPECT_TRUE(Quelt->WaitForExit(10s).has_value()) << Host;
  }

  std::string Host;
  TNetworkNamespace Space;
  TTempFolder Logs{"fleet-screen"};
  TStagedFolder Folder;
  std::unique_ptr<TRsyslogd> Rsyslogd;
  std::unique_ptr<TQueltProcess> Quelt;
};

class FleetMetrics : public ::testing::Test {
protected:
  void SetUp() override {
    if (const auto why = NamespacesUnavailable()) GTEST_SKIP() << *why;
    for (const char* tool : {"rsyslogd", "mtail", "prometheus", "promtool", "chromium", "curl"})
      ASSERT_EQ(RunCommand(std::string("command -v ") + tool + " >/dev/null"), 0)
          << tool << " is not installed: run scripts/install-deps.sh";
  }

  // What Prometheus answers to a query, as samples; empty while it cannot answer.
  TSamples Query(const std::string& Expression) const {
    return QueryAnswerSamples(
        RunCapturing(Collector->Inside("promtool query instant " + Prometheus + " '" + Expression + "' 2>/dev/null")).Output);
  }

  // Waits until a query gives exactly the samples wanted, which it then is; else what it gave.
  TSamples WaitForQuery(const std::string& Expression, const TSamples& Wanted, std::chrono::seconds Limit = 30s) const {
    TSamples answer;
    WaitUntil([&] { return (answer = Query(Expression)) == Wanted; }, Limit);
    return answer;
  }

  // The page as a headless browser shows it: its DOM, or a screenshot into Screenshot.
  std::string Browse(const std::string& Screenshot = "") const {
    const TTempFolder profile("fleet-browser");
    std::string command = "timeout 90 chromium --headless --disable-gpu --disable-quic --no-first-run"
                          " --disable-background-networking --disable-component-update --disable-sync"
                          " --user-data-dir=" + profile.Path();
    if (geteuid() == 0) command += " --no-sandbox";
    command += Screenshot.empty() ? " --dump-dom" : " --window-size=900,220 --screenshot=" + Screenshot;
    return RunCapturing(Collector->Inside(command + " " + Prometheus + "/consoles/quelt.html 2>/dev/null")).Output;
  }

  std::unique_ptr<TNetworkNamespace> Collector;
};

std::string Of(const std::string& Host) { return "host=\"" + Host + "\""; }

// A series of a sum by labels, as QueryAnswerSamples writes it: {a="x",b="y"}, labels in order.
std::string Sum(std::initializer_list<std::string> Labels) {
  std::string key = "{";
  for (const std::string& label : Labels) key += (key.size() > 1 ? "," : "") + label;
  return key + "}";
}

TEST_F(FleetMetrics, TheMetricsTheAlertsAndThePageSayWhatTheScreensDid) {
  Collector = std::make_unique<TNetworkNamespace>("collector");
  const TTempFolder collectorFolder("fleet-collector");
  const std::string logs = collectorFolder.Path();
  std::filesystem::create_directories(logs + "/work");
  std::filesystem::create_directories(logs + "/prometheus/consoles");
  // The README's set-up: the file of all screens is there before mtail starts, the page is linked
  // into Prometheus's console folder.
  std::ofstream(logs + "/quelt-screens.log").close();
  std::filesystem::create_symlink(QUELT_SOURCE_DIR "/packaging/prometheus/consoles/quelt.html",
                                  logs + "/prometheus/consoles/quelt.html");
  std::ofstream(logs + "/prometheus/prometheus.yml") << PrometheusConfig();
  ASSERT_EQ(RunCommand("promtool check config " + logs + "/prometheus/prometheus.yml >/dev/null"), 0);

  TRsyslogd central(*Collector, "collector", logs + "/work", CollectorConfig(logs), SOCK_STREAM, CollectorPort);
  TDaemon mtail(*Collector, {"mtail", "--progs", QUELT_SOURCE_DIR "/packaging/mtail", "--logs",
                             logs + "/quelt-screens.log", "--logtostderr"});
  TDaemon prometheus(*Collector, {"prometheus", "--config.file=" + logs + "/prometheus/prometheus.yml",
                                  "--storage.tsdb.path=" + logs + "/prometheus/data",
                                  "--web.listen-address=127.0.0.1:9090",
                                  "--web.console.templates=" + logs + "/prometheus/consoles",
                                  "--web.console.libraries=" + logs + "/prometheus/consoles"});
  ASSERT_TRUE(WaitUntil([&] { return RunCommand(Collector->Inside("curl -sf " + Prometheus + "/-/ready >/dev/null")) == 0; }, 30s))
      << prometheus.Process().Stderr();
  {
    TInNamespace inCollector(*Collector);
    ASSERT_TRUE(WaitUntil([] { return Bound(SOCK_STREAM, MtailPort); }, 15s)) << mtail.Process().Stderr();
  }

  // A connection of the test's own keeps the shared X server from resetting when the screens' quelt
  // end: a reset while the next quelt connects would cut that quelt's connection.
  const TXClient holdsTheServer(SharedXvfb().Display());
  TScreen one("screen-1", *Collector, "192.0.2.1", "192.0.2.2");
  TScreen two("screen-2", *Collector, "198.51.100.1", "198.51.100.2");
  ASSERT_FALSE(HasFatalFailure());
  one.StartQuelt();
  two.StartQuelt();
  ASSERT_FALSE(HasFatalFailure());
  // Prometheus has seen both runs begin, with their counters at 0, before anything is counted: so
  // does an operator's, which scrapes a screen's counters from its start on.
  const TSamples bothRunning{{Sum({Of("screen-1")}), 1}, {Sum({Of("screen-2")}), 1}};
  ASSERT_EQ(WaitForQuery("sum by (host) (quelt_running)", bothRunning), bothRunning);

  // Each kind of command; the last command of each screen a second after the others, so that it is
  // the newest on the page.
  one.Send("OPEN talk.ppt\r\nOPEN clip.mp4\r\nOPEN now.clk\r\nCLOSE \r\nSHOW x\r\n");
  two.Send("OPEN clip.mp4\r\n");
  std::this_thread::sleep_for(1100ms);
  one.Send("OPEN ../secret.ppt\r\n");
  two.Send("CLOSE \r\n");
  // An orderly end on the first, a kill on the second, which its unit would start again.
  one.End(SIGTERM);
  two.End(SIGKILL);
  two.StartQuelt();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(two.Quelt->Running()) << "the second run on screen-2 ended: " << two.Quelt->Stderr();

  struct TExpected {
    const char* Query;
    TSamples Samples;
  };
  const std::string s1 = Of("screen-1"), s2 = Of("screen-2");
  const TExpected expected[] = {
      {"sum by (host) (quelt_starts_total)", {{Sum({s1}), 1}, {Sum({s2}), 2}}},
      {"sum by (host) (quelt_stops_total)", {{Sum({s1}), 1}, {Sum({s2}), 0}}},
      {"sum by (host) (quelt_unclean_ends_total)", {{Sum({s1}), 0}, {Sum({s2}), 1}}},
      {"sum by (host) (quelt_running)", {{Sum({s1}), 0}, {Sum({s2}), 1}}},
      {"sum by (host) (quelt_refused_names_total)", {{Sum({s1}), 1}, {Sum({s2}), 0}}},
      {"sum by (host, command) (quelt_commands_total)",
       {{Sum({"command=\"OPEN\"", s1}), 4}, {Sum({"command=\"CLOSE\"", s1}), 1}, {Sum({"command=\"other\"", s1}), 1},
        {Sum({"command=\"OPEN\"", s2}), 1}, {Sum({"command=\"CLOSE\"", s2}), 1}, {Sum({"command=\"other\"", s2}), 0}}},
      {"sum by (host, type) (quelt_players_started_total)",
       {{Sum({s1, "type=\"ppt\""}), 1}, {Sum({s1, "type=\"video\""}), 1}, {Sum({s1, "type=\"clock\""}), 1},
        {Sum({s2, "type=\"ppt\""}), 0}, {Sum({s2, "type=\"video\""}), 1}, {Sum({s2, "type=\"clock\""}), 0}}},
      {"sum by (host, reason) (quelt_lines_not_carried_out_total)",
       {{Sum({s1, "reason=\"too_long\""}), 0}, {Sum({s1, "reason=\"no_end\""}), 0}, {Sum({s1, "reason=\"nul_byte\""}), 0},
        {Sum({s2, "reason=\"too_long\""}), 0}, {Sum({s2, "reason=\"no_end\""}), 0}, {Sum({s2, "reason=\"nul_byte\""}), 0}}},
  };
  for (const TExpected& e : expected) {
    SCOPED_TRACE(e.Query);
    EXPECT_EQ(WaitForQuery(e.Query, e.Samples), e.Samples) << mtail.Process().Stderr();
  }

  // The killed screen's unclean end and the refused name fire at once; the screen that ended in
  // order is pending, and fires once it has stayed stopped for two minutes.
  const TSamples alerts{
      {"ALERTS" + Sum({"alertname=\"QueltUncleanEnd\"", "alertstate=\"firing\"", s2, "severity=\"warning\""}), 1},
      {"ALERTS" + Sum({"alertname=\"QueltRefusedNames\"", "alertstate=\"firing\"", s1, "severity=\"warning\""}), 1},
      {"ALERTS" + Sum({"alertname=\"QueltScreenStopped\"", "alertstate=\"pending\"", s1, "severity=\"warning\""}), 1}};
  EXPECT_EQ(WaitForQuery("ALERTS", alerts), alerts);

  // The page: a row for each screen, in the order of their names.
  const std::string page = Browse();
  static const std::regex row(R"re(<tr class="screen">([^]*?)</tr>)re");
  static const std::regex cell(R"re(<td class="([a-z]+)[^"]*">([^<]*)</td>)re");
  std::vector<std::vector<std::string>> rows;
  for (std::sregex_iterator r(page.begin(), page.end(), row), end; r != end; ++r) {
    const std::string text = (*r)[1];
    std::vector<std::string> cells;
    for (std::sregex_iterator c(text.begin(), text.end(), cell); c != end; ++c)
      if ((*c)[1] != "when") cells.push_back(std::string((*c)[1]) + "=" + std::string((*c)[2]));
    rows.push_back(cells);
  }
  const std::vector<std::vector<std::string>> wanted{
      {"host=screen-1", "running=no", "command=OPEN", "number=1", "number=0", "number=1"},
      {"host=screen-2", "running=yes", "command=CLOSE", "number=2", "number=1", "number=0"}};
  EXPECT_EQ(rows, wanted) << page;

  const std::string screenshot = QUELT_BUILD_DIR "/fleet-page.png";
  std::filesystem::remove(screenshot);
  Browse(screenshot);
  EXPECT_GT(std::filesystem::exists(screenshot) ? std::filesystem::file_size(screenshot) : 0, 10000u)
      << "no screenshot of the page";

  two.End(SIGTERM);
  EXPECT_EQ(one.Rsyslogd->Stop(), "");
  EXPECT_EQ(two.Rsyslogd->Stop(), "");
  EXPECT_EQ(central.Stop(), "");
}

}  // namespace
