#pragma once

#include <chrono>
#include <cstdint>

// A limit on the lines of one kind, as the kernel limits its messages: at most Burst lines in a
// window of Interval that opens with the first line after the last window closed; the lines beyond
// are dropped and counted. Not thread-safe: its owner serialises the calls.
class TLineRateLimit {
public:
  using TClock = std::chrono::steady_clock;

  TLineRateLimit(int ABurst, TClock::duration AInterval) : FBurst(ABurst), FInterval(AInterval) {}

  // Whether a line at Now is written. When it opens a window, DroppedBefore is set to the lines
  // dropped since the last count was taken (to be told before this line), else to 0.
  bool Admit(TClock::time_point Now, std::uint64_t& DroppedBefore);

  // The lines dropped since the last count was taken, and from here on 0: for a last report.
  std::uint64_t TakeDropped();

private:
  const int FBurst;
  const TClock::duration FInterval;
  bool FOpen = false;
  TClock::time_point FWindowStart{};
  int FInWindow = 0;
  std::uint64_t FDropped = 0;
};
