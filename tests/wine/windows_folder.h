#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "fake_player.h"
#include "temp_folder.h"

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

  // The players' records so far (what the Windows fake player records), oldest first; waiting
  // until there are at least Count.
  std::vector<TPlayerRecord> Records() const;
  std::vector<TPlayerRecord> WaitForRecords(std::size_t Count,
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
