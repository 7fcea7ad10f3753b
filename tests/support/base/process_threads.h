#pragma once

// The threads of this process as the system shows them (in /proc; on Windows through a snapshot of
// the system's threads), for the tests that check how many threads a component runs, under which
// name, and where they wait.

#include <chrono>
#include <string>
#include <vector>

// The task ids (Windows: thread ids) of this process's threads named Name. The system keeps the
// first 15 bytes of a thread's name. On Windows, throws std::runtime_error where the system keeps
// no thread names.
std::vector<int> ThreadsNamed(const std::string& Name);

// The calling thread's task id (Windows: thread id), as ThreadsNamed gives them.
int CurrentThreadId();

// The number of the system call a thread of this process is blocked in, or -1. Linux only.
long SystemCallOf(int Task);

// The processor time that all threads of this process have used.
std::chrono::nanoseconds ProcessCpuTime();
