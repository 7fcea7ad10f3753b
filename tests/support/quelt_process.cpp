#include "quelt_process.h"

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include "wait_until.h"

#include "proc_lookup.h"

#ifndef QUELT_EXECUTABLE
#error "QUELT_EXECUTABLE must name the built executable"
#endif

namespace fs = std::filesystem;

TStagedFolder::TStagedFolder() {
  // Another quelt on the machine that holds the command port would answer this test in place of its own.
  if (const std::string others = OtherHoldersOf(TTransport::Tcp, 10080); !others.empty())
    throw std::runtime_error("port 10080 is held by " + others +
                             ", which this test did not start; run the tests in a network namespace of their own");
  fs::copy_file(QUELT_EXECUTABLE, Executable());
  fs::create_directory(FPath + "res");
  fs::create_directory(SessionFolder());
  chmod(SessionFolder().c_str(), 0700);
  Write("ext.ini", "");
  Write("bin.ini", "");
}

void TStagedFolder::Write(const std::string& RelativePath, const std::string& Content) const {
  const fs::path path = FPath + RelativePath;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << Content;
}

namespace {

TChildProcess::TEnvironment QueltEnvironment(const std::string& Display, const std::string& SessionFolder,
                                             const TChildProcess::TEnvironment& Extra) {
  // No session bus unless a test brings its own: the machine's would answer in its place.
  TChildProcess::TEnvironment environment{{"DISPLAY", Display}, {"XDG_RUNTIME_DIR", SessionFolder}, {"QT_QPA_PLATFORM", ""},
                                          {"DBUS_SESSION_BUS_ADDRESS", ""}};
  environment.insert(environment.end(), Extra.begin(), Extra.end());
  return environment;
}

std::vector<std::string> CommandLine(const std::string& Executable, const std::vector<std::string>& Arguments) {
  std::vector<std::string> line{Executable};
  line.insert(line.end(), Arguments.begin(), Arguments.end());
  return line;
}

}  // namespace

TQueltProcess::TQueltProcess(const std::string& Executable, const std::string& Display,
                             const std::string& SessionFolder, const TStartExtras& Extras)
    : TChildProcess(CommandLine(Executable, Extras.Arguments), QueltEnvironment(Display, SessionFolder, Extras.Environment),
                    Extras.User) {}
