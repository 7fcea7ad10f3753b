#include "diagnostic_sink.h"

#include <windows.h>

void WriteDiagnosticLine(TDiagnosticKind, const std::string& Text) {
  const std::string line = "quelt: " + Text + "\r\n";
  const HANDLE output = GetStdHandle(STD_ERROR_HANDLE);
  // A program started without a console or a redirection has no handle: the line goes nowhere.
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(output, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}
