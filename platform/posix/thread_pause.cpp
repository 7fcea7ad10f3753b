#include "thread_pause.h"

#include <chrono>
#include <thread>

void YieldTimeSlice() { std::this_thread::yield(); }

void SleepMilliseconds(std::uint32_t Milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}
