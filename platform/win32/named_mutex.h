#pragma once

// The named mutex that keeps a second instance per logon from running: the system's own
// CreateMutexA and WaitForSingleObject, called as the design calls them. The mutex lives in the
// session's local namespace; the system releases it as abandoned when its owner ends, killed or not.
#include <windows.h>
