#include "windows_folder.h"

#include <filesystem>
#include <fstream>

#include "wait_until.h"
#include "wine_prefix.h"

#ifndef QUELT_WINDOWS_STAGE
#error "QUELT_WINDOWS_STAGE must name the Windows build's stage folder"
#endif
#ifndef QUELT_WINDOWS_TEST_PROGRAMS
#error "QUELT_WINDOWS_TEST_PROGRAMS must name the folder of the Windows test programs"
#endif
#ifndef QUELT_WINDOWS_FAKE_PLAYER
#error "QUELT_WINDOWS_FAKE_PLAYER must name the Windows build's fake player"
#endif

namespace fs = std::filesystem;

std::string WindowProbePath() { return QUELT_WINDOWS_TEST_PROGRAMS "/window_probe.exe"; }
std::string ResourceProbePath() { return QUELT_WINDOWS_TEST_PROGRAMS "/resource_probe.exe"; }

TWindowsFolder::TWindowsFolder() {
  fs::copy_file(QUELT_WINDOWS_STAGE "/quelt.exe", Executable());
  fs::create_directory(FPath + "res");
  fs::create_directory(FPath + "players");
  Write("ext.ini", "");
  Write("bin.ini", "");
}

std::string TWindowsFolder::ResDir() const { return WindowsPath(FPath + "res/"); }

void TWindowsFolder::Write(const std::string& RelativePath, const std::string& Content) const {
  const fs::path path = FPath + RelativePath;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << Content;
}

void TWindowsFolder::AddPlayer(const std::string& Name, const std::string& ClassName, const std::string& Title) const {
  fs::copy_file(QUELT_WINDOWS_FAKE_PLAYER, PlayerPath(Name));
  Write("players/" + Name + ".ini", "class=" + ClassName + "\r\ntitle=" + Title + "\r\n");
}

std::vector<TPlayerRecord> TWindowsFolder::Records() const { return ReadPlayerRecords(FPath + "players/records"); }

std::vector<TPlayerRecord> TWindowsFolder::WaitForRecords(std::size_t Count, std::chrono::milliseconds Limit) const {
  std::vector<TPlayerRecord> records;
  WaitUntil([&] { return (records = Records()).size() >= Count; }, Limit);
  return records;
}

std::optional<std::string> TWindowsFolder::WaitForEnd(unsigned long Pid, std::chrono::milliseconds Limit) const {
  const std::string path = FPath + "players/records/" + std::to_string(Pid) + ".end";
  if (!WaitUntil([&] { return fs::exists(path); }, Limit)) return std::nullopt;
  std::ifstream in(path);
  std::string word, how;
  in >> word >> how;
  return how;
}
