#pragma once

#include <cstdint>

// The calling thread's pauses. Any thread.

// Gives the rest of the calling thread's time slice to any thread that is ready to run.
void YieldTimeSlice();

// The calling thread waits Milliseconds (at least; the system's timer may round it up).
void SleepMilliseconds(std::uint32_t Milliseconds);
