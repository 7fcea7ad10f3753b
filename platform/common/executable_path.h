#pragma once

#include <string>

// The running program's own file, as the system names it. Any thread.

// The full path; empty when it cannot be read.
std::string ExecutablePath();

// The folder of that path with its trailing separator ('/' on Linux, '\' on Windows); "./" or ".\"
// when the path cannot be read.
std::string ExecutableFolder();

// The file name with its extension, without the folder; empty when the path cannot be read.
std::string ExecutableName();
