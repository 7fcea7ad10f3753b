#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "temp_folder.h"

// What one start of the Windows fake player (tests/win32/fake_player.cpp) recorded about itself.
struct TWindowsPlayerRecord {
  unsigned long Pid = 0;  // the Windows process id
  std::string CommandLine;
  std::string WorkingFolder;
  std::string ClassName;
  std::string Title;
  std::vector<std::string> Arguments;  // after the program's name, as the C runtime split them
};

// A ready folder for one run of quelt.exe, laid out as a user unpacks the Windows archive: a copy
// of the staged quelt.exe beside ext.ini and bin.ini (empty until a test writes them), res\ and
// players\.
class TWindowsFolder {
public:
  TWindowsFolder();

  const std::string& Path() const { return FPath; }  // the Linux path, with a trailing '/'
  std::string Executable() const { return FPath + "quelt.exe"; }
  // What quelt.exe calls its ResDir: the folder as wine names it, with a trailing backslash.
  std::string ResDir() const;

  // Writes a file relative to the folder, creating its folders.
  void Write(const std::string& RelativePath, const std::string& Content) const;

  // Adds players\<Name>.exe: a copy of the fake player whose window has that class and title.
  void AddPlayer(const std::string& Name, const std::string& ClassName, const std::string& Title) const;
  std::string PlayerPath(const std::string& Name) const { return FPath + "players/" + Name + ".exe"; }

  // The players' records so far, oldest first; waiting until there are at least Count.
  std::vector<TWindowsPlayerRecord> Records() const;
  std::vector<TWindowsPlayerRecord> WaitForRecords(std::size_t Count,
                                                   std::chrono::milliseconds Limit = std::chrono::seconds(15)) const;
  // How the player of that process was asked to close ("SC_CLOSE", "WM_CLOSE"), waiting up to Limit;
  // nothing when it was not.
  std::optional<std::string> WaitForEnd(unsigned long Pid, std::chrono::milliseconds Limit) const;

private:
  TTempFolder FFolder{"wine-e2e"};
  std::string FPath = FFolder.Path() + "/";
};

// The Windows programs of the Windows build that the tests use.
std::string WindowProbePath();
std::string ResourceProbePath();
