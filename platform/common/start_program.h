#pragma once

#include <string>

// Starts File as a program on its own, as the shell's "OPEN" verb does for a program file: found
// in PATH when it holds no '/', otherwise taken relative to Directory. Parameters is split into
// arguments by the Windows command-line rules (SplitCommandLine); null gives no arguments. The
// program runs in Directory (unchanged when empty) with standard input from /dev/null, default
// signal dispositions, an empty signal mask and no descriptor above 2, and is never waited for:
// it is not a child of the caller, so it leaves no zombie. Nothing of the caller's memory is
// copied for the start (no fork). Returns once the program has been executed or has failed to
// start; true when it was started. An empty File, or one that cannot be started, starts nothing
// and reports nothing. Any thread, several at once.
// Where the system refuses the usual start (qemu-user, a sandbox's filter: EINVAL or ENOSYS), the
// first start that meets the refusal says so once on stderr and it and every later start take a
// second way with the same guarantees, but for two: its short-lived middle process is an ordinary
// child that a wait for any child elsewhere could take, and an emulator may copy the memory.
bool ShellExecuteA(const std::string& File, const char* Parameters, const std::string& Directory);

// Whether the starts take the second way now. Any thread.
bool ShellExecuteUsesVfork();
