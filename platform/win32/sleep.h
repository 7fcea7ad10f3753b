#pragma once

// The system's own Sleep, called as the design calls it: 0 gives the rest of the time slice to any
// thread that is ready to run.
#include <windows.h>
