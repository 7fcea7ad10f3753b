#include "fake_player.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "wait_until.h"

std::string FakePlayerPath() { return QUELT_FAKE_PLAYER; }

TPlayerRecords::TPlayerRecords() : FFolder("player") {
  setenv("QUELT_FAKE_PLAYER_RECORDS", FFolder.Path().c_str(), 1);
}

std::vector<TPlayerRecord> TPlayerRecords::Read() const {
  std::vector<std::pair<std::filesystem::file_time_type, TPlayerRecord>> found;
  for (const auto& entry : std::filesystem::directory_iterator(FFolder.Path())) {
    if (entry.path().extension() != ".rec") continue;
    std::ifstream in(entry.path());
    TPlayerRecord record;
    std::string line;
    while (std::getline(in, line)) {
      const std::size_t space = line.find(' ');
      const std::string key = line.substr(0, space);
      const std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
      if (key == "pid") record.Pid = std::stoi(value);
      else if (key == "ppid") record.ParentPid = std::stoi(value);
      else if (key == "cwd") record.WorkingFolder = value;
      else if (key == "stdin") record.StdinIsDevNull = value == "devnull";
      else if (key == "fds") record.ExtraDescriptors = value;
      else if (key == "sigblk") record.BlockedSignals = value;
      else if (key == "sigign") record.IgnoredSignals = value;
      else if (key == "arg") record.Arguments.push_back(value);
    }
    found.emplace_back(entry.last_write_time(), record);
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<TPlayerRecord> records;
  for (auto& [time, record] : found) records.push_back(std::move(record));
  return records;
}

std::vector<TPlayerRecord> TPlayerRecords::WaitFor(std::size_t Count, std::chrono::milliseconds Limit) const {
  std::vector<TPlayerRecord> records;
  // What has come by the limit is the answer either way.
  WaitUntil([&] { return (records = Read()).size() >= Count; }, Limit);
  return records;
}
