#include "fake_player.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include <windows.h>

#include <shellapi.h>

#include "start_probe.h"
#include "wait_until.h"

namespace {

// The arguments after the program's name, split as the system splits a command line for a program.
std::vector<std::string> SplitArguments(const std::string& CommandLine) {
  std::wstring wide(CommandLine.size(), L'\0');
  wide.resize(MultiByteToWideChar(CP_ACP, 0, CommandLine.data(), static_cast<int>(CommandLine.size()), wide.data(),
                                  static_cast<int>(wide.size())));
  int count = 0;
  LPWSTR* split = CommandLineToArgvW(wide.c_str(), &count);
  std::vector<std::string> arguments;
  if (split == nullptr) return arguments;
  for (int i = 1; i < count; ++i) {
    const int length = WideCharToMultiByte(CP_ACP, 0, split[i], -1, nullptr, 0, nullptr, nullptr);
    std::string argument(length > 0 ? length - 1 : 0, '\0');
    WideCharToMultiByte(CP_ACP, 0, split[i], -1, argument.data(), length, nullptr, nullptr);
    arguments.push_back(std::move(argument));
  }
  LocalFree(split);
  return arguments;
}

}  // namespace

// With its drive: a name from the root of the current drive ("\work\...") has been seen to name no
// file under wine while starts from other threads ran at once (the shell there moves the process's
// current folder to the start's folder for a moment).
std::string FakePlayerPath() { return std::filesystem::absolute(TStartProbe::Program()).string(); }

TPlayerRecords::TPlayerRecords() : FFolder("player") { _putenv_s("QUELT_PROBE_RECORDS", FFolder.Path().c_str()); }

TPlayerRecords::~TPlayerRecords() { _putenv_s("QUELT_PROBE_RECORDS", ""); }

std::vector<TPlayerRecord> TPlayerRecords::Read() const {
  std::vector<std::pair<std::filesystem::file_time_type, TPlayerRecord>> found;
  for (const auto& entry : std::filesystem::directory_iterator(FFolder.Path())) {
    if (entry.path().extension() != ".rec") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    TPlayerRecord record;
    // Under wine a renamed record has been met still empty for a moment: it counts once whole.
    if (!std::getline(in, record.CommandLine) || !std::getline(in, record.WorkingFolder)) continue;
    record.Arguments = SplitArguments(record.CommandLine);
    found.emplace_back(entry.last_write_time(), std::move(record));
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
