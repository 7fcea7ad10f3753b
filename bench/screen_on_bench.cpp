// The start's cost of keeping the screen on, part by part: the X server's saver held off
// (TXScreenSaver, on DISPLAY) or the desktop's idle inhibitor asked for (TIdleInhibitor, on the
// session bus of the environment), each made COUNT times, one after the other.
//
//   bench_screen_on x11|bus COUNT
//
// Prints, for each making, the nanoseconds it took and the means that took hold ("-" for none);
// letting go again, at the end of each round, is not timed.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "idle_inhibitor.h"
#include "x11_screen_saver.h"

namespace {

// The means that took hold, comma-separated; empty for none.
std::string MeansOf(const TXScreenSaver& Part) {
  std::string text;
  for (const std::string& means : Part.Means()) text += (text.empty() ? "" : ",") + means;
  return text;
}

std::string MeansOf(const TIdleInhibitor& Part) { return Part.Means(); }

template <class TPart>
void Time(int Count) {
  for (int i = 0; i < Count; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const TPart part;
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string means = MeansOf(part);
    std::printf("%lld %s\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count()),
                means.empty() ? "-" : means.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string part = argc == 3 ? argv[1] : "";
  if (part != "x11" && part != "bus") {
    std::fprintf(stderr, "usage: bench_screen_on x11|bus COUNT\n");
    return 2;
  }
  const int count = std::atoi(argv[2]);
  if (part == "x11") {
    Time<TXScreenSaver>(count);
  } else {
    Time<TIdleInhibitor>(count);
  }
  return 0;
}
