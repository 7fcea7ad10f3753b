#pragma once

#include <cstdint>

// The named mutex that keeps a second instance per user session from running: a lock file in
// $XDG_RUNTIME_DIR held with flock for the life of the process. The kernel drops the lock when the
// process ends, killed or not, so the next start runs.
using HANDLE = int;  // the lock file's descriptor; -1 when it could not be made
using DWORD = std::uint32_t;

inline constexpr DWORD WAIT_OBJECT_0 = 0x0;
inline constexpr DWORD WAIT_ABANDONED = 0x80;
inline constexpr DWORD WAIT_TIMEOUT = 0x102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

// Opens (creating if needed) the lock file of that name. There are no security attributes to give,
// and the mutex is never owned initially (InitialOwner must be false). The descriptor is
// close-on-exec, so started programs do not hold the lock. Returns -1 when the file cannot be made.
HANDLE CreateMutexA(const void* MutexAttributes, bool InitialOwner, const char* Name);

// Takes the lock without waiting (the only time-out quelt uses is 0): WAIT_OBJECT_0 when it was free
// (a previous owner that was killed leaves it free too), WAIT_TIMEOUT when another process holds it,
// WAIT_FAILED for a bad handle or any other failure.
DWORD WaitForSingleObject(HANDLE Mutex, DWORD Milliseconds);
