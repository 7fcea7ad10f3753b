#pragma once

#include <string>

// Starts File through the shell's "OPEN" verb (ShellExecuteA with SW_HIDE), as the design starts
// its players: a program file is run with Parameters (null: none) as its command line, in
// Directory, a relative File found by the shell's rules (the folder Directory names among them).
// Never waits for the program. Programs inherit no handle of ours that matters: every socket is
// made not inheritable. Returns true when the shell reports the start as done. Any thread, several
// at once.
bool ShellExecuteA(const std::string& File, const char* Parameters, const std::string& Directory);
