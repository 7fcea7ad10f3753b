#pragma once

#include <string>

// Reads a whole regular file opened for reading only, the way the class library loads a text file:
// the file is opened sharing only reading, so no program may write to it while it is open, and a
// file that a writer holds cannot be opened. What is read is bounded by the size the file had when
// it was opened. False, with Text unchanged, when the file cannot be opened, is not a disk file,
// is held by a writer or cannot be read. Any thread.
bool ReadFileDenyingWriters(const std::string& FileName, std::string& Text);
