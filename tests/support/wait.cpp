#include "wait.h"

#include <thread>

bool WaitUntil(const std::function<bool()>& Condition, std::chrono::milliseconds TimeOut) {
  const auto deadline = std::chrono::steady_clock::now() + TimeOut;
  while (!Condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return Condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}
