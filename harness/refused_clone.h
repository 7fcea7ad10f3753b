#pragma once

// Has the kernel refuse, to the calling thread and to every thread and process it makes from now on
// (across their execs too), the clone that qemu-user refuses to StartProgram's usual start: one that
// waits like vfork (CLONE_VFORK), makes no thread and has no exit signal. Such a clone fails with
// Error (qemu-user answers EINVAL; a sandbox may answer ENOSYS); every other clone passes, so threads,
// forks, vforks and the sanitizers' own clones work as before. Call it before the first thread
// starts, so that it binds them all. False, with errno, where no filter can be installed.
bool RefuseCloneWithoutExitSignal(int Error);
