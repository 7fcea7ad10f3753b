#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

#include "temp_folder.h"

// The fake player (quelt_fake_player, built with the tests from fake_player_main_posix.cpp or
// fake_player_main_win.cpp), a stand-in for a media player: each start records how it was started
// as <pid>.rec in a records folder, and ends (Linux) or shows a window to close (Windows).

// What one start of the fake player recorded about itself. Each system records what it can tell;
// the rest stays empty.
struct TPlayerRecord {
  pid_t Pid = 0;
  pid_t ParentPid = 0;                 // Linux
  std::string CommandLine;             // Windows: as the started program saw it
  std::string WorkingFolder;           // without a trailing separator
  bool StdinIsDevNull = false;         // Linux
  std::string ExtraDescriptors;        // Linux: comma-separated descriptors above 2; empty when none
  std::string BlockedSignals;          // Linux: the SigBlk mask, in hex
  std::string IgnoredSignals;          // Linux: the SigIgn mask, in hex
  std::string ClassName;               // Windows: its window's class
  std::string Title;                   // Windows: its window's title
  std::vector<std::string> Arguments;  // after the program's name
};

// The fake player program, built with the tests.
std::string FakePlayerPath();

// The records in Folder so far, oldest first; none when the folder is not there (yet). Any thread.
std::vector<TPlayerRecord> ReadPlayerRecords(const std::string& Folder);

// How long TPlayerRecords::WaitFor waits unless told.
extern const std::chrono::milliseconds PlayerRecordsWait;

// A fresh folder for the records of one test, exported as QUELT_FAKE_PLAYER_RECORDS so that every
// player started from now on records there. Removed with the object, and the export with it; one at
// a time per test process.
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
  std::vector<TPlayerRecord> WaitFor(std::size_t Count, std::chrono::milliseconds Limit = PlayerRecordsWait) const;

private:
  TTempFolder FFolder;
};
