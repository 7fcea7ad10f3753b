#pragma once

#include <chrono>
#include <string>

#include <windows.h>

// The fake player (fake_player_main_win.cpp in tests/support) with a top-level window of a given
// class and title, for the tests that close players' windows. It runs from a copy in a folder of the
// test's own, so that its records (beside the program) are that test's alone. Ended with the object
// if it still runs. Needs a display (under wine, QUELT_WINE_XVFB).
class TPlayerWindow {
public:
  // Returns once the window exists; throws std::runtime_error when it does not come.
  TPlayerWindow(const std::string& Folder, const std::string& ClassName, const std::string& Title);
  ~TPlayerWindow();
  TPlayerWindow(const TPlayerWindow&) = delete;
  TPlayerWindow& operator=(const TPlayerWindow&) = delete;

  DWORD ProcessId() const { return FProcess.dwProcessId; }
  bool Running() const;
  // True when the program ended within the time.
  bool WaitForExit(std::chrono::milliseconds Limit) const;
  // How its window was asked to close: "SC_CLOSE" (WM_SYSCOMMAND), "WM_CLOSE", or empty when it was not.
  std::string HowClosed() const;

private:
  std::string FRecords;  // the folder of the copy's records, with a trailing separator
  PROCESS_INFORMATION FProcess{};
};
