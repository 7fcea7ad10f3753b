#include "diagnostics.h"

#include <windows.h>

#include "event_log.h"

void Diagnose(const std::string& Line) {
  // A program started at logon has no standard error: the event log is where an administrator
  // reads the line.
  ReportToEventLog(TDiagnosticKind::End, Line);
  const std::string text = "quelt: " + Line + "\r\n";
  const HANDLE output = GetStdHandle(STD_ERROR_HANDLE);
  // A program started without a console or a redirection has no handle: the line goes nowhere.
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}
