// Times the Wayland part of closing players on the compositor that WAYLAND_DISPLAY names, one call a
// line as bench/wayland_bench.py asks for it on standard input:
//
//     answer        one answer of the compositor over a fresh connection
//     look-up       the whole call when no window matches (connect, list)
//     close APP_ID  the whole call when that window is asked to close (connect, list, close, the
//                   answer after the close)
//
// Prints the time of each in milliseconds on a line of its own, or "failed".

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "top_level_windows.h"
#include "wayland_connection.h"

int main() {
  using TClock = std::chrono::steady_clock;
  constexpr std::string_view Close = "close ";
  for (std::string line; std::getline(std::cin, line);) {
    const auto started = TClock::now();
    bool done = false;
    if (line == "answer") {
      TWaylandConnection connection(started + std::chrono::seconds(1));
      done = connection.Roundtrip();
    } else if (line == "look-up") {
      done = CloseToplevelsElsewhere({"no-such-player"}, {}) == 0;
    } else if (line.starts_with(Close)) {
      done = CloseToplevelsElsewhere({line.substr(Close.size())}, {}) == 1;
    }
    const auto time = TClock::now() - started;
    if (done) std::printf("%.3f\n", std::chrono::duration<double, std::milli>(time).count());
    else std::puts("failed");
    std::fflush(stdout);
  }
  return 0;
}
