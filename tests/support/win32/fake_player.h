#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "temp_folder.h"

// The Windows form of the stand-in player's records (the Linux form is ../fake_player.h): the player
// is the start probe (start_probe_main.cpp) in its mode of one record per start, and what it
// recorded is read back as the Linux player's records are.

// What one start of the player recorded about itself.
struct TPlayerRecord {
  std::string CommandLine;             // as the started program saw it
  std::string WorkingFolder;           // without a trailing separator
  std::vector<std::string> Arguments;  // after the program's name, split by the system's rule
};

// The player program, built with the tests.
std::string FakePlayerPath();

// A fresh folder for the records of one test, exported as QUELT_PROBE_RECORDS so that every player
// started from now on records there. Removed with the object; one at a time per test process.
class TPlayerRecords {
public:
  TPlayerRecords();
  ~TPlayerRecords();
  TPlayerRecords(const TPlayerRecords&) = delete;
  TPlayerRecords& operator=(const TPlayerRecords&) = delete;

  const std::string& Folder() const { return FFolder.Path(); }

  // The records written so far, oldest first.
  std::vector<TPlayerRecord> Read() const;

  // Waits until at least Count records are there or the time is up; returns what is there.
  std::vector<TPlayerRecord> WaitFor(std::size_t Count,
                                     std::chrono::milliseconds Limit = std::chrono::seconds(20)) const;

private:
  TTempFolder FFolder;
};
