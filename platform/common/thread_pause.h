#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

// The system's Sleep: the calling thread waits Milliseconds; 0 gives the rest of its time slice to
// any thread that is ready to run. Any thread.
inline void Sleep(std::uint32_t Milliseconds) {
  if (Milliseconds == 0) std::this_thread::yield();
  else std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}
