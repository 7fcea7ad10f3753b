#include "fake_player.h"

#include <cstdlib>
#include <filesystem>
#include <utility>

#include <windows.h>

#include <shellapi.h>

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

const std::chrono::milliseconds PlayerRecordsWait = std::chrono::seconds(20);

// With its drive: a name from the root of the current drive ("\work\...") has been seen to name no
// file under wine while starts from other threads ran at once (the shell there moves the process's
// current folder to the start's folder for a moment).
std::string FakePlayerPath() {
  return std::filesystem::absolute(std::filesystem::path(QUELT_FAKE_PLAYER).make_preferred()).string();
}

TPlayerRecords::TPlayerRecords() : FFolder("player") {
  _putenv_s("QUELT_FAKE_PLAYER_RECORDS", FFolder.Path().c_str());
}

TPlayerRecords::~TPlayerRecords() { _putenv_s("QUELT_FAKE_PLAYER_RECORDS", ""); }

// The arguments as the system splits the recorded command line, as a program started by the shell
// takes them.
std::vector<TPlayerRecord> TPlayerRecords::Read() const {
  std::vector<TPlayerRecord> records = ReadPlayerRecords(FFolder.Path());
  for (TPlayerRecord& record : records) record.Arguments = SplitArguments(record.CommandLine);
  return records;
}
