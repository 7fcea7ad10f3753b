#pragma once

#include <string>

// The end at once, for an end that cannot take the orderly road: a toolkit that cannot start or go
// on, an orderly end that overran its deadline. Line goes to the operator, then the program's last
// words are said, and the process exits with code 1 at once: no exit handler and no destructor
// runs, since the threads that would wait on them may be stuck.

// Sets the last words (the run log's stop line). They must be safe on any thread, also while
// another thread ends the process. Main thread, before other threads start.
void SetLastWords(void (*LastWords)());

// Any thread; not from a signal handler (the line is formatted and written).
[[noreturn]] void EndAtOnce(const std::string& Line);
