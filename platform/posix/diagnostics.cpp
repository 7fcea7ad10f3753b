#include "diagnostics.h"

#include <unistd.h>

void Diagnose(const std::string& Line) {
  const std::string text = "quelt: " + Line + "\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text.data(), text.size());
}
