// The collector's mtail program as shipped (packaging/mtail/quelt.mtail), run by the real mtail in
// its one-shot mode over collector files that each case writes: what the metrics say after known
// sequences of run-log lines. No daemon, no network.

#include <ctime>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "metric_samples.h"
#include "temp_folder.h"

namespace {

// The cases' clock: a line's time is this many seconds since the epoch and its At.
constexpr long Epoch = 1797600000;

// One line of the collector's file: when the screen's rsyslog took it, the screen, what quelt sent.
struct TLine {
  int At;
  std::string Host, Text;
};
using TLines = std::vector<TLine>;

std::string CollectorLine(const TLine& Line) {
  const std::time_t when = Epoch + Line.At;
  std::tm parts{};
  gmtime_r(&when, &parts);
  char time[32];
  std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%S", &parts);
  return std::string(time) + ".412034+00:00 " + Line.Host + " " + Line.Text + "\n";
}

TLines Joined(std::initializer_list<TLines> Parts) {
  TLines all;
  for (const TLines& part : Parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The launch tables' block that opens a run, as rsyslog writes it.
TLines Tables(const std::string& Host, int At) {
  return {{At, Host, ""},
          {At, Host, ".ppt=ppt#015#012.mp4=video#015#012.clk=clock"},
          {At, Host, "ppt=../players/show-slides#015#012video=../players/play-video#015#012clock=../players/show-clock"},
          {At, Host, ""}};
}

TLine Marker(const std::string& Host, int At) { return {At, Host, "<!>"}; }

// A run's start: the start marker and the tables.
TLines Start(const std::string& Host, int At) { return Joined({{Marker(Host, At)}, Tables(Host, At)}); }

TLine Logged(const std::string& Host, int At, const std::string& Text) {
  return {At, Host, "[2026-12-18 14:26:27] " + Text};
}

TLine Stop(const std::string& Host, int At) { return {At, Host, "[quelt] stop @ 2026-12-18 14:31:02"}; }

// A controller's line and what quelt logs for it, with the sample tables above: OPEN of a name
// beginning with "../" is refused.
TLines Request(const std::string& Host, int At, const std::string& Word, const std::string& Argument) {
  TLines lines{Logged(Host, At, Word + " " + Argument), Logged(Host, At, "cmd=" + Word),
               Logged(Host, At, "filename=" + Argument)};
  if (Word != "OPEN") return lines;
  const std::string extension = Argument.substr(Argument.rfind('.'));
  const std::string type = extension == ".ppt" ? "ppt" : extension == ".mp4" ? "video" : extension == ".clk" ? "clock" : "";
  lines.push_back(Logged(Host, At, "ext=" + extension));
  lines.push_back(Logged(Host, At, "bin=" + type));
  if (Argument.rfind("../", 0) == 0) {
    lines.push_back(Logged(Host, At,
                           "not started: the file name " + Argument + " has a \"..\" part, leading outside /opt/quelt/res/"));
  } else if (type == "ppt") {
    lines.push_back(Logged(Host, At, "/opt/quelt/res/"));
    lines.push_back(Logged(Host, At, "/opt/quelt/res/" + Argument));
  }
  return lines;
}

// The samples of every metric, as mtail's one-shot run prints them; empty when mtail failed.
TSamples MetricsAfter(const TLines& Lines) {
  const TTempFolder folder("mtail-program");
  {
    std::ofstream file(folder.Path() + "/quelt-screens.log", std::ios::binary);
    for (const TLine& line : Lines) file << CollectorLine(line);
  }
  // mtail's own log to its stderr, kept in the case's folder: by default mtail leaves log files in
  // the temporary folder at every run.
  const TCommandResult run = RunCapturing("mtail --one_shot --one_shot_format prometheus --logtostderr"
                                          " --progs " QUELT_SOURCE_DIR "/packaging/mtail --logs " + folder.Path() +
                                          "/quelt-screens.log --address 127.0.0.1 --port 0 2>" + folder.Path() +
                                          "/mtail.err");
  EXPECT_EQ(run.ExitCode, 0) << "mtail failed; is it installed? (scripts/install-deps.sh)";
  return ExpositionSamples(run.Output);
}

std::string Series(const std::string& Name, const std::string& Labels) { return Name + "{" + Labels + "}"; }

// What one screen's counters and quelt_running say; Running -1 when quelt_running has no sample.
struct TScreen {
  std::string Host;
  double Starts, Stops, UncleanEnds, Running;
};

struct TCase {
  const char* Name;
  TLines Lines;
  std::vector<TScreen> Screens;
  // Further series, each metric named here compared whole: no sample more, none less.
  TSamples Exact;
};

const TLines OrderlyRun = Joined({Start("s1", 0), Request("s1", 10, "OPEN", "talk.ppt"),
                                  Request("s1", 20, "OPEN", "clip.mp4"), Request("s1", 30, "OPEN", "now.clk"),
                                  Request("s1", 40, "CLOSE", ""), Request("s1", 45, "SHOW", "x"), {Stop("s1", 60)}});

const TCase Cases[] = {
    {"an orderly run with each kind of command",
     OrderlyRun,
     {{"s1", 1, 1, 0, 0}},
     {{Series("quelt_commands_total", R"(command="OPEN",host="s1")"), 3},
      {Series("quelt_commands_total", R"(command="CLOSE",host="s1")"), 1},
      {Series("quelt_commands_total", R"(command="other",host="s1")"), 1},
      {Series("quelt_players_started_total", R"(host="s1",type="ppt")"), 1},
      {Series("quelt_players_started_total", R"(host="s1",type="video")"), 1},
      {Series("quelt_players_started_total", R"(host="s1",type="clock")"), 1},
      {Series("quelt_refused_names_total", R"(host="s1")"), 0},
      {Series("quelt_lines_not_carried_out_total", R"(host="s1",reason="too_long")"), 0},
      {Series("quelt_lines_not_carried_out_total", R"(host="s1",reason="no_end")"), 0},
      {Series("quelt_lines_not_carried_out_total", R"(host="s1",reason="nul_byte")"), 0},
      {Series("quelt_lines_total", R"(host="s1")"), static_cast<double>(OrderlyRun.size())},
      {Series("quelt_last_command_timestamp_seconds", R"(command="OPEN",host="s1")"), Epoch + 30},
      {Series("quelt_last_command_timestamp_seconds", R"(command="CLOSE",host="s1")"), Epoch + 40},
      {Series("quelt_last_command_timestamp_seconds", R"(command="other",host="s1")"), Epoch + 45},
      {Series("quelt_last_line_timestamp_seconds", R"(host="s1")"), Epoch + 60}}},
    {"a refused name starts no player; a video counts at the screen's next line",
     Joined({Start("s1", 0), Request("s1", 10, "OPEN", "../a.ppt"), Request("s1", 20, "OPEN", "../b.mp4"),
             Request("s1", 30, "OPEN", "clip.mp4"), Request("s1", 40, "OPEN", "last.mp4")}),
     {{"s1", 1, 0, 0, 1}},
     {{Series("quelt_refused_names_total", R"(host="s1")"), 2},
      {Series("quelt_players_started_total", R"(host="s1",type="ppt")"), 0},
      {Series("quelt_players_started_total", R"(host="s1",type="video")"), 1},
      {Series("quelt_players_started_total", R"(host="s1",type="clock")"), 0}}},
    {"a run killed counts an unclean end when the next run begins",
     Joined({Start("s1", 0), Request("s1", 10, "OPEN", "talk.ppt"), Start("s1", 30), Request("s1", 40, "CLOSE", "")}),
     {{"s1", 2, 0, 1, 1}},
     {}},
    {"a second instance, which ends at once, leaves the run going",
     Joined({Start("s1", 0), {Marker("s1", 20), Stop("s1", 20)}, Request("s1", 30, "CLOSE", "")}),
     {{"s1", 2, 1, 0, 1}},
     {}},
    {"two instances at once, the second's stop before or after the first's tables",
     Joined({{Marker("s1", 0), Marker("s1", 0), Stop("s1", 0)}, Tables("s1", 0), {Marker("s2", 0)}, Start("s2", 0),
             {Stop("s2", 1)}}),
     {{"s1", 2, 1, 0, 1}, {"s2", 2, 1, 0, 1}},
     {}},
    {"a start that never ran shows no run",
     {Marker("s1", 0), Stop("s1", 0)},
     {{"s1", 1, 1, 0, -1}},
     {}},
    {"a run that loaded no table begins at its first logged line",
     Joined({Start("s1", 0), {Stop("s1", 20), Marker("s1", 40)}, Request("s1", 60, "OPEN", "clip.mp4")}),
     {{"s1", 2, 1, 0, 1}},
     {}},
    {"mtail started in the middle: a logged line shows a run, a stop line its end",
     Joined({Request("s1", 0, "CLOSE", ""), {Stop("s2", 0)}}),
     {{"s1", 0, 0, 0, 1}, {"s2", 0, 1, 0, 0}},
     {}},
    {"lines not carried out, by why",
     Joined({Start("s1", 0),
             {Logged("s1", 1, "OPEN " + std::string(300, 'x')), Logged("s1", 1, "not carried out: the line is too long"),
              Logged("s1", 2, "OPEN talk"), Logged("s1", 2, "not carried out: the line has no end"),
              Logged("s1", 3, "OPEN ev"), Logged("s1", 3, "not carried out: the line holds a NUL byte"),
              Logged("s1", 4, "OPEN x"), Logged("s1", 4, "not carried out: the line has no end")}}),
     {{"s1", 1, 0, 0, 1}},
     {{Series("quelt_lines_not_carried_out_total", R"(host="s1",reason="too_long")"), 1},
      {Series("quelt_lines_not_carried_out_total", R"(host="s1",reason="no_end")"), 2},
      {Series("quelt_lines_not_carried_out_total", R"(host="s1",reason="nul_byte")"), 1}}},
    {"the network's words become no label values",
     Joined({Start("s1", 0), Request("s1", 1, "SHOW", "x"), Request("s1", 2, "X{HOST=\"EVIL\"}", "y"),
             Request("s1", 3, "", "z"),
             {Logged("s1", 4, "OPEN a.txt"), Logged("s1", 4, "cmd=OPEN"), Logged("s1", 4, "filename=a.txt"),
              Logged("s1", 4, "ext=.txt"), Logged("s1", 4, "bin=text"), Logged("s1", 5, "CLOSE ")}}),
     {{"s1", 1, 0, 0, 1}},
     {{Series("quelt_commands_total", R"(command="OPEN",host="s1")"), 1},
      {Series("quelt_commands_total", R"(command="CLOSE",host="s1")"), 0},
      {Series("quelt_commands_total", R"(command="other",host="s1")"), 3},
      {Series("quelt_players_started_total", R"(host="s1",type="ppt")"), 0},
      {Series("quelt_players_started_total", R"(host="s1",type="video")"), 0},
      {Series("quelt_players_started_total", R"(host="s1",type="clock")"), 0}}},
    {"a controller's lines that look like a start or a stop begin and end nothing",
     Joined({Start("s1", 0),
             {Logged("s1", 1, "<!>"), Logged("s1", 2, "[quelt] stop @ 2026-12-18 14:31:02"), Logged("s1", 3, "")}}),
     {{"s1", 1, 0, 0, 1}},
     {}},
    {"each screen counts apart, whatever the order of their lines",
     Joined({Start("s1", 0), Start("s2", 0), Request("s1", 5, "OPEN", "talk.ppt"), Request("s2", 5, "OPEN", "../a.ppt"),
             Start("s2", 30), {Stop("s1", 40)}}),
     {{"s1", 1, 1, 0, 0}, {"s2", 2, 0, 1, 1}},
     {{Series("quelt_refused_names_total", R"(host="s1")"), 0},
      {Series("quelt_refused_names_total", R"(host="s2")"), 1},
      {Series("quelt_players_started_total", R"(host="s1",type="ppt")"), 1},
      {Series("quelt_players_started_total", R"(host="s1",type="video")"), 0},
      {Series("quelt_players_started_total", R"(host="s1",type="clock")"), 0},
      {Series("quelt_players_started_total", R"(host="s2",type="ppt")"), 0},
      {Series("quelt_players_started_total", R"(host="s2",type="video")"), 0},
      {Series("quelt_players_started_total", R"(host="s2",type="clock")"), 0}}},
};

TEST(MtailProgram, SaysWhatTheLinesShow) {
  for (const TCase& c : Cases) {
    SCOPED_TRACE(c.Name);
    const TSamples metrics = MetricsAfter(c.Lines);
    TSamples starts, stops, unclean, running;
    for (const TScreen& screen : c.Screens) {
      const std::string host = "host=\"" + screen.Host + "\"";
      starts[Series("quelt_starts_total", host)] = screen.Starts;
      stops[Series("quelt_stops_total", host)] = screen.Stops;
      unclean[Series("quelt_unclean_ends_total", host)] = screen.UncleanEnds;
      if (screen.Running >= 0) running[Series("quelt_running", host)] = screen.Running;
    }
    EXPECT_EQ(OfMetric(metrics, "quelt_starts_total"), starts);
    EXPECT_EQ(OfMetric(metrics, "quelt_stops_total"), stops);
    EXPECT_EQ(OfMetric(metrics, "quelt_unclean_ends_total"), unclean);
    EXPECT_EQ(OfMetric(metrics, "quelt_running"), running);
    for (const auto& [series, value] : c.Exact) {
      const std::string name = series.substr(0, series.find('{'));
      EXPECT_EQ(OfMetric(metrics, name), OfMetric(c.Exact, name)) << name;
    }
  }
}

}  // namespace
