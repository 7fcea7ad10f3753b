#include "diagnostic_sink.h"

#include <windows.h>

#include "event_log.h"

void WriteDiagnosticLine(TDiagnosticKind Kind, const std::string& Text) {
  // A program started at logon has no standard error: the event log is where an administrator
  // reads the line.
  ReportToEventLog(Kind, Text);
  const std::string line = "quelt: " + Text + "\r\n";
  const HANDLE output = GetStdHandle(STD_ERROR_HANDLE);
  // A program started without a console or a redirection has no handle: the line goes nowhere.
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(output, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}
