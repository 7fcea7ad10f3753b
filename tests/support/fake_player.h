#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

#include "temp_folder.h"

// What one start of the fake player recorded about itself.
struct TPlayerRecord {
  pid_t Pid = 0;
  pid_t ParentPid = 0;
  std::string WorkingFolder;
  bool StdinIsDevNull = false;
  std::string ExtraDescriptors;  // comma-separated descriptors above 2; empty when none
  std::string BlockedSignals;    // the SigBlk mask, in hex
  std::string IgnoredSignals;    // the SigIgn mask, in hex
  std::vector<std::string> Arguments;  // after argv[0]
};

// The fake player program, built with the tests.
std::string FakePlayerPath();

// A fresh folder for the records of one test, exported as QUELT_FAKE_PLAYER_RECORDS so that every
// player started from now on records there. Removed with the object.
class TPlayerRecords {
public:
  TPlayerRecords();

  const std::string& Folder() const { return FFolder.Path(); }

  // The records written so far, oldest first.
  std::vector<TPlayerRecord> Read() const;

  // Waits until at least Count records are there or the time is up; returns what is there.
  std::vector<TPlayerRecord> WaitFor(std::size_t Count,
                                     std::chrono::milliseconds Limit = std::chrono::seconds(10)) const;

private:
  TTempFolder FFolder;
};
