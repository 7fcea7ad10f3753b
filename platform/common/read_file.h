#pragma once

#include <string>

// Reads a whole regular file opened for reading only, the way the class library loads a text file:
// other programs may not write to it while it is open, and a file that a writer already holds
// cannot be read (on Linux the lock is advisory: a writer that takes none is not kept out). What is
// read is bounded by the size the file had when it was opened, so a file that grows meanwhile cannot
// make the read take unbounded memory. False, with Text unchanged, when the file cannot be opened,
// is not a regular file, is held by a writer or cannot be read. Any thread.
bool ReadFileDenyingWriters(const std::string& FileName, std::string& Text);
