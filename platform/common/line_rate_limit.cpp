#include "line_rate_limit.h"

bool TLineRateLimit::Admit(TClock::time_point Now, std::uint64_t& DroppedBefore) {
  DroppedBefore = 0;
  if (!FOpen || Now - FWindowStart >= FInterval) {
    FOpen = true;
    FWindowStart = Now;
    FInWindow = 0;
    DroppedBefore = TakeDropped();
  }
  if (FInWindow < FBurst) {
    ++FInWindow;
    return true;
  }
  ++FDropped;
  return false;
}

std::uint64_t TLineRateLimit::TakeDropped() {
  const std::uint64_t dropped = FDropped;
  FDropped = 0;
  return dropped;
}
