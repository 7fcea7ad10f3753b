#pragma once

// A notifier on Windows is a message-only window of its thread (AllocateHWnd, DeallocateHWnd), told
// of its socket by WSAAsyncSelect with FD_READ; its handler runs for each read notification and for
// each message posted to the window (a WM_CLOSE, say).

#include <windows.h>

#include "loop_notifier.h"

// The notifier's window, for messages posted to it from any thread.
HWND NotifierWindow(const TLoopNotifier& Notifier);

// Counts one run of a notifier's handler on the calling thread, for TNotifierLoop::Serve.
void CountNotifierRun();
