#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// The tests' side of the start probe (start_probe_main.cpp): where it writes its record, and the
// record read back. The record's file is named in the environment, which the started program
// inherits, so one probe per test process at a time.
class TStartProbe {
public:
  struct TRecord {
    std::string CommandLine;          // GetCommandLineA as the started program saw it
    std::string Folder;               // its current folder
    std::vector<std::string> Sockets; // "socket=N inherited" or "socket=N not inherited"
  };

  // RecordFile is the file the next probe writes; it is set in this process's environment.
  explicit TStartProbe(std::string RecordFile);
  ~TStartProbe();
  TStartProbe(const TStartProbe&) = delete;
  TStartProbe& operator=(const TStartProbe&) = delete;

  // The probe program's full path.
  static std::string Program();

  // The record once the probe has written it, waiting up to Limit; none when it did not come. The
  // file is taken away, so that the next start writes a new one.
  std::optional<TRecord> WaitForRecord(std::chrono::milliseconds Limit = std::chrono::seconds(20));

private:
  std::string FRecordFile;
};
