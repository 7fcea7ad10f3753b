// The fake player's records as every system's player writes them: "key value" lines, one "arg"
// line per argument, written whole and then renamed.

#include "fake_player.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

#include "wait_until.h"

std::vector<TPlayerRecord> ReadPlayerRecords(const std::string& Folder) {
  std::vector<std::pair<std::filesystem::file_time_type, TPlayerRecord>> found;
  std::error_code missing;
  for (const auto& entry : std::filesystem::directory_iterator(Folder, missing)) {
    if (entry.path().extension() != ".rec") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    TPlayerRecord record;
    std::string line;
    while (std::getline(in, line)) {
      const std::size_t space = line.find(' ');
      const std::string key = line.substr(0, space);
      const std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
      if (key == "pid") record.Pid = std::stoi(value);
      else if (key == "ppid") record.ParentPid = std::stoi(value);
      else if (key == "commandline") record.CommandLine = value;
      else if (key == "cwd") record.WorkingFolder = value;
      else if (key == "stdin") record.StdinIsDevNull = value == "devnull";
      else if (key == "fds") record.ExtraDescriptors = value;
      else if (key == "sigblk") record.BlockedSignals = value;
      else if (key == "sigign") record.IgnoredSignals = value;
      else if (key == "class") record.ClassName = value;
      else if (key == "title") record.Title = value;
      else if (key == "arg") record.Arguments.push_back(value);
    }
    // Under wine a renamed record has been met still empty for a moment: it counts once whole.
    if (record.Pid != 0 && !record.WorkingFolder.empty()) found.emplace_back(entry.last_write_time(), std::move(record));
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
