// Times the Wayland part of closing players on a headless sway (run as nobody in namespaces of the
// probe's own, as the desktop tests run it), with a few other windows open: one answer of the
// compositor over a fresh connection, the whole look-up when no window matches (connect, list), and
// the whole call when one does (connect, list, close, the answer after the close). Prints the
// median and the largest of each over the rounds.
//
//     bench_wayland_close [ROUNDS]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "headless_compositor.h"
#include "private_namespaces.h"
#include "quelt_process.h"
#include "wayland_connection.h"
#include "top_level_windows.h"

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

namespace {

double Milliseconds(TClock::duration Time) { return std::chrono::duration<double, std::milli>(Time).count(); }

void Report(const char* What, std::vector<double> Times) {
  std::sort(Times.begin(), Times.end());
  std::printf("%-44s %8.2f ms %8.2f ms\n", What, Times[Times.size() / 2], Times.back());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
  std::string reason;
  const auto user = SessionUser();
  if (!EnterPrivateNamespaces(reason) || !user) {
    std::fprintf(stderr, "cannot run sway here: %s\n", user ? reason.c_str() : "no user nobody");
    return 1;
  }
  THeadlessCompositor sway("sway", *user);
  setenv("WAYLAND_DISPLAY", sway.WaylandSocket().c_str(), 1);
  const auto openWindow = [&](const std::string& AppId) {
    auto foot = std::make_unique<TChildProcess>(std::vector<std::string>{"foot", "--app-id=" + AppId, "sleep", "60"},
                                                sway.ClientEnvironment(), user);
    if (!WaitUntil([&] { return sway.ShowsWindowOf(foot->Pid()); }, 10s)) {
      std::fprintf(stderr, "no window from foot: %s\n", sway.Log().c_str());
      std::exit(1);
    }
    return foot;
  };
  std::vector<std::unique_ptr<TChildProcess>> others;
  for (int i = 0; i < 5; ++i) others.push_back(openWindow("other-" + std::to_string(i)));

  // The look-ups first, while the compositor is idle; then the closes, each of a fresh window.
  std::vector<double> answer, lookUp, close;
  for (int round = 0; round < rounds; ++round) {
    auto started = TClock::now();
    {
      TWaylandConnection connection(started + 1s);
      if (!connection.Roundtrip()) return 1;
    }
    answer.push_back(Milliseconds(TClock::now() - started));
    started = TClock::now();
    if (CloseToplevelsElsewhere({"no-such-player"}, {}) != 0) return 1;
    lookUp.push_back(Milliseconds(TClock::now() - started));
  }
  for (int round = 0; round < rounds; ++round) {
    auto player = openWindow("player");
    const auto started = TClock::now();
    if (CloseToplevelsElsewhere({"player"}, {}) != 1) return 1;
    close.push_back(Milliseconds(TClock::now() - started));
    if (!player->WaitForExit(10s)) return 1;
  }
  std::printf("sway 1.7 headless, 6 windows listed, %d rounds      median      largest\n", rounds);
  Report("connect and one answer", answer);
  Report("connect and list, no window matches", lookUp);
  Report("connect, list, close one, its answer", close);
  return 0;
}
