#pragma once

// Other programs' top-level windows, found by class or title and asked to close: the system's own
// FindWindowA and PostMessageA(WM_SYSCOMMAND, SC_CLOSE, 0), called as the design calls them. Neither
// waits on the window's program, so no time limit is needed. Any thread.
#include <windows.h>
