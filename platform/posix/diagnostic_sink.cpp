#include "diagnostic_sink.h"

#include <unistd.h>

void WriteDiagnosticLine(TDiagnosticKind, const std::string& Text) {
  const std::string line = "quelt: " + Text + "\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
}
