#include "player_window.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "wait_until.h"

TPlayerWindow::TPlayerWindow(const std::string& Folder, const std::string& ClassName, const std::string& Title)
    : FRecords(Folder + "\\records\\") {
  const std::string program = Folder + "\\quelt_fake_player.exe";
  std::filesystem::copy_file(std::filesystem::path(QUELT_FAKE_PLAYER).make_preferred(), program,
                             std::filesystem::copy_options::skip_existing);
  std::string commandLine = "\"" + program + "\" --class \"" + ClassName + "\" --title \"" + Title + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, Folder.c_str(),
                      &startup, &FProcess))
    throw std::runtime_error("cannot start " + program);
  // The player records its start once its window exists.
  const std::string record = FRecords + std::to_string(ProcessId()) + ".rec";
  if (!WaitUntil([&] { return std::filesystem::exists(record); }, std::chrono::seconds(20))) {
    TerminateProcess(FProcess.hProcess, 1);
    CloseHandle(FProcess.hThread);
    CloseHandle(FProcess.hProcess);
    throw std::runtime_error("no window of " + ClassName + " came");
  }
}

TPlayerWindow::~TPlayerWindow() {
  if (Running()) {
    TerminateProcess(FProcess.hProcess, 1);
    WaitForSingleObject(FProcess.hProcess, 5000);
  }
  CloseHandle(FProcess.hThread);
  CloseHandle(FProcess.hProcess);
}

bool TPlayerWindow::Running() const { return WaitForSingleObject(FProcess.hProcess, 0) == WAIT_TIMEOUT; }

bool TPlayerWindow::WaitForExit(std::chrono::milliseconds Limit) const {
  return WaitForSingleObject(FProcess.hProcess, static_cast<DWORD>(Limit.count())) == WAIT_OBJECT_0;
}

std::string TPlayerWindow::HowClosed() const {
  std::ifstream end(FRecords + std::to_string(ProcessId()) + ".end", std::ios::binary);
  std::string word;
  std::string how;
  end >> word >> how;
  return word == "end" ? how : std::string();
}
