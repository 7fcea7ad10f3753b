#include "taken_sources.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using TVerdict = TTakenSources::TVerdict;

constexpr pid_t Quelt = 7;
constexpr pid_t Second = 8;

// What the listener would tell after one batch: the unknown ports, those that Quelt held, and
// those that no socket held any more.
void Batch(TTakenSources& Sources, std::set<std::uint16_t> Unknown, std::set<std::uint16_t> QueltHeld,
           std::set<std::uint16_t> Vanished) {
  std::map<pid_t, std::set<std::uint16_t>> held;
  for (const pid_t pid : Sources.SilentProcesses()) held[pid] = pid == Quelt ? QueltHeld : std::set<std::uint16_t>();
  Sources.Learn(held, Unknown, Vanished);
}

std::string Name(TVerdict Verdict) {
  return Verdict == TVerdict::Take ? "take" : Verdict == TVerdict::Drop ? "drop" : "wait";
}

TEST(TakenSources, EachPortIsJudgedByWhatWasLearnt) {
  const struct {
    const char* Name;
    std::function<void(TTakenSources&)> Events;
    std::vector<std::pair<std::uint16_t, TVerdict>> Verdicts;
  } cases[] = {
      {"nothing named takes everything", [](TTakenSources&) {}, {{5, TVerdict::Take}}},
      {"a port named outright, and no other",
       [](TTakenSources& S) { S.AddPort(100); },
       {{100, TVerdict::Take}, {200, TVerdict::Drop}}},
      {"a port the process held when it was named",
       [](TTakenSources& S) { S.AddProcess(Quelt, {900}); },
       {{900, TVerdict::Take}, {901, TVerdict::Drop}}},
      {"the process's live socket, and then no vanished port",
       [](TTakenSources& S) {
         S.AddProcess(Quelt, {});
         Batch(S, {300}, {300}, {});
         Batch(S, {400}, {}, {400});
       },
       {{300, TVerdict::Take}, {400, TVerdict::Drop}}},
      {"a port another process still holds",
       [](TTakenSources& S) {
         S.AddProcess(Quelt, {});
         Batch(S, {800}, {}, {});
       },
       {{800, TVerdict::Drop}}},
      {"a vanished port waits while the process runs",
       [](TTakenSources& S) {
         S.AddProcess(Quelt, {});
         Batch(S, {500}, {}, {500});
       },
       {{500, TVerdict::Wait}}},
      {"a vanished port is taken once the process has ended",
       [](TTakenSources& S) {
         S.AddProcess(Quelt, {});
         Batch(S, {500}, {}, {500});
         S.Ended(Quelt);
       },
       {{500, TVerdict::Take}}},
      {"two vanished ports in one run are both dropped",
       [](TTakenSources& S) {
         S.AddProcess(Quelt, {});
         Batch(S, {500}, {}, {500});
         Batch(S, {600}, {}, {600});
         S.Ended(Quelt);
       },
       {{500, TVerdict::Drop}, {600, TVerdict::Drop}}},
      {"a vanished port before the process's live socket was seen",
       [](TTakenSources& S) {
         S.AddProcess(Quelt, {});
         Batch(S, {500}, {}, {500});
         Batch(S, {700}, {700}, {});
       },
       {{500, TVerdict::Drop}, {700, TVerdict::Take}}},
      {"a vanished port after the process's end",
       [](TTakenSources& S) {
         S.AddProcess(Quelt, {});
         S.Ended(Quelt);
         Batch(S, {500}, {}, {500});
       },
       {{500, TVerdict::Drop}}},
      {"a vanished port of the silent one of two processes",
       [](TTakenSources& S) {
         S.AddProcess(Quelt, {});
         S.AddProcess(Second, {});
         Batch(S, {500}, {}, {500});
         Batch(S, {700}, {700}, {});
         S.Ended(Second);
       },
       {{500, TVerdict::Take}, {700, TVerdict::Take}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTakenSources sources;
    c.Events(sources);
    for (const auto& [port, verdict] : c.Verdicts) {
      SCOPED_TRACE("port " + std::to_string(port));
      EXPECT_EQ(Name(sources.Judge(port)), Name(verdict));
    }
  }
}

TEST(TakenSources, AWaitingPortAwaitsTheSilentProcessesOnly) {
  TTakenSources sources;
  sources.AddProcess(Quelt, {});
  sources.AddProcess(Second, {});
  Batch(sources, {500}, {}, {500});
  EXPECT_EQ(sources.Awaited(500), (std::vector<pid_t>{Quelt, Second}));
  Batch(sources, {700}, {700}, {});
  EXPECT_EQ(sources.Awaited(500), std::vector<pid_t>{Second});
  EXPECT_TRUE(sources.Awaited(700).empty());
  sources.Ended(Second);
  EXPECT_TRUE(sources.Awaited(500).empty());
  EXPECT_EQ(sources.SilentProcesses(), std::vector<pid_t>{});
}

}  // namespace
