#pragma once

#include <string>

// Starts File as a program on its own, as the shell's "OPEN" verb does for a program file (the
// design's players): Parameters (null: none) is its command line, it runs in Directory (unchanged
// when empty), and a File without a folder is found by the system's search (on Linux in PATH when it
// holds no '/', else relative to Directory; on Windows by the shell's rules, the folder Directory
// names among them). Never waits for the program, which inherits no handle or descriptor of quelt's
// that matters. True when the start was done. An empty File, or one that cannot be started, starts
// nothing and reports nothing. Any thread, several at once.
//
// On Linux Parameters is split into arguments by the Windows command-line rules (SplitCommandLine);
// the program gets standard input from /dev/null, default signal dispositions, an empty signal mask
// and no descriptor above 2, is not a child of the caller (so it leaves no zombie), and nothing of
// the caller's memory is copied for the start (no fork; where the system refuses that start, the
// second way, said once on stderr, is a vfork, which an emulator may carry out as a copy); the call
// returns once the program has been executed or has failed to start.
bool StartProgram(const std::string& File, const char* Parameters, const std::string& Directory);
