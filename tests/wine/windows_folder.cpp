#include "windows_folder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "wait_until.h"
#include "wine_prefix.h"

#ifndef QUELT_WINDOWS_STAGE
#error "QUELT_WINDOWS_STAGE must name the Windows build's stage folder"
#endif
#ifndef QUELT_WINDOWS_TEST_PROGRAMS
#error "QUELT_WINDOWS_TEST_PROGRAMS must name the folder of the Windows test programs"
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
  fs::copy_file(QUELT_WINDOWS_TEST_PROGRAMS "/fake_player.exe", PlayerPath(Name));
  Write("players/" + Name + ".ini", "class=" + ClassName + "\r\ntitle=" + Title + "\r\n");
}

std::vector<TWindowsPlayerRecord> TWindowsFolder::Records() const {
  std::vector<std::pair<fs::file_time_type, TWindowsPlayerRecord>> found;
  const fs::path folder = FPath + "players/records";
  std::error_code missing;
  for (const auto& entry : fs::directory_iterator(folder, missing)) {
    if (entry.path().extension() != ".rec") continue;
    std::ifstream in(entry.path());
    TWindowsPlayerRecord record;
    std::string line;
    while (std::getline(in, line)) {
      const std::size_t space = line.find(' ');
      const std::string key = line.substr(0, space);
      const std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
      if (key == "pid") record.Pid = std::stoul(value);
      else if (key == "commandline") record.CommandLine = value;
      else if (key == "cwd") record.WorkingFolder = value;
      else if (key == "class") record.ClassName = value;
      else if (key == "title") record.Title = value;
      else if (key == "arg") record.Arguments.push_back(value);
    }
    found.emplace_back(entry.last_write_time(), record);
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<TWindowsPlayerRecord> records;
  for (auto& [time, record] : found) records.push_back(std::move(record));
  return records;
}

std::vector<TWindowsPlayerRecord> TWindowsFolder::WaitForRecords(std::size_t Count,
                                                                 std::chrono::milliseconds Limit) const {
  std::vector<TWindowsPlayerRecord> records;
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
