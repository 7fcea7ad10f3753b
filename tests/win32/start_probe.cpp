#include "start_probe.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "wait_until.h"

TStartProbe::TStartProbe(std::string RecordFile) : FRecordFile(std::move(RecordFile)) {
  _putenv_s("QUELT_PROBE_RECORD", FRecordFile.c_str());
}

TStartProbe::~TStartProbe() { _putenv_s("QUELT_PROBE_RECORD", ""); }

std::string TStartProbe::Program() { return std::filesystem::path(QUELT_START_PROBE).make_preferred().string(); }

std::optional<TStartProbe::TRecord> TStartProbe::WaitForRecord(std::chrono::milliseconds Limit) {
  TRecord record;
  // Read until it holds its two lines: under wine a reader has been seen to meet the renamed
  // record still empty for a moment.
  const bool complete = WaitUntil([&] {
    record = TRecord{};
    std::ifstream file(FRecordFile, std::ios::binary);
    if (!std::getline(file, record.CommandLine) || !std::getline(file, record.Folder)) return false;
    for (std::string line; std::getline(file, line);) record.Sockets.push_back(line);
    return true;
  }, Limit);
  if (!complete) return std::nullopt;
  std::filesystem::remove(FRecordFile);
  return record;
}
