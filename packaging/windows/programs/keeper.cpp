// quelt-keeper.exe, what the logon task runs: it starts quelt.exe from its own folder and waits for
// its end. Exit code 0 (Esc, the menu, the end of the logon, a second instance) ends the keeper as
// well; any other (the command port held at logon, a server failure, a crash) starts quelt.exe
// again after the retry time, without end. Task Scheduler's own restart cannot do this: it retries
// a start that failed, not a program that ended with an error, and at most 255 times.
//
//   quelt-keeper.exe [SECONDS]    the retry time, 60 seconds unless given
//
// A windowed program without a window, so that no console comes up at logon; it tells the event
// log each restart.

#include <cstdlib>
#include <string>

#include <windows.h>

#include "event_log.h"
#include "executable_path.h"

namespace {

constexpr DWORD DefaultRetrySeconds = 60;

DWORD RetrySeconds(int argc, char** argv) {
  if (argc < 2) return DefaultRetrySeconds;
  char* end = nullptr;
  const unsigned long seconds = std::strtoul(argv[1], &end, 10);
  return end != argv[1] && *end == '\0' && seconds > 0 && seconds <= 86400 ? static_cast<DWORD>(seconds)
                                                                          : DefaultRetrySeconds;
}

// Runs quelt.exe to its end, in its folder: its exit code, or nothing when it could not start.
bool RunQuelt(const std::string& Folder, DWORD& ExitCode) {
  const std::string program = Folder + "quelt.exe";
  std::string commandLine = "\"" + program + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, false, 0, nullptr, Folder.c_str(),
                      &startup, &process)) {
    ReportToEventLog(TDiagnosticKind::NotStarted,
                     "cannot start " + program + " (error " + std::to_string(GetLastError()) + ")");
    return false;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &ExitCode);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const DWORD retry = RetrySeconds(argc, argv);
  const std::string folder = ExecutableFolder();
  for (;;) {
    DWORD exitCode = 0;
    if (RunQuelt(folder, exitCode)) {
      if (exitCode == 0) return 0;
      ReportToEventLog(TDiagnosticKind::Notice, "quelt.exe ended with exit code " + std::to_string(exitCode) +
                                                    "; starting it again in " + std::to_string(retry) + " s");
    }
    Sleep(retry * 1000);
  }
}
