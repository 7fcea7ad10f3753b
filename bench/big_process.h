#pragma once

// What the player start benchmark's programs share: a process made as big as quelt, and the clock.
// In C, so that the C reference and quelt's C++ program use the same code.

#ifdef __cplusplus
extern "C" {
#endif

// Makes the calling process look like quelt to the kernel when it starts a program: 40 MB of heap,
// every page written once so that it is in the page tables, and four idle threads (they block for
// the rest of the process). Call once, before the first start. Ends the program with a message when
// the memory or a thread cannot be had.
void MakeProcessLikeQuelt(void);

// Prints "rss_kb R threads T": the resident memory and the thread count of this process.
void PrintProcessSize(void);

// The monotonic clock in nanoseconds.
long long NowNanoseconds(void);

#ifdef __cplusplus
}
#endif
