#include "wait_until.h"

#include <thread>

bool WaitUntil(const std::function<bool()>& Condition, std::chrono::milliseconds Limit) {
  const auto deadline = std::chrono::steady_clock::now() + Limit;
  for (;;) {
    const bool late = std::chrono::steady_clock::now() >= deadline;
    if (Condition()) return true;
    if (late) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
