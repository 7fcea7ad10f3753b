#include "thread_pause.h"

#include <windows.h>

// The system's Sleep, as the design calls it: 0 gives the rest of the time slice to any thread that
// is ready to run.
void YieldTimeSlice() { Sleep(0); }

void SleepMilliseconds(std::uint32_t Milliseconds) { Sleep(Milliseconds); }
