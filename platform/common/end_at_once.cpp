#include "end_at_once.h"

#include <atomic>
#include <cstdlib>

#include "diagnostics.h"

namespace {

// The process's: read by whichever thread ends the process, so never reset.
std::atomic<void (*)()> lastWords{nullptr};

}  // namespace

void SetLastWords(void (*LastWords)()) { lastWords.store(LastWords); }

void EndAtOnce(const std::string& Line) {
  Diagnose(TDiagnosticKind::End, Line);
  if (void (*words)() = lastWords.load()) words();
  std::_Exit(EXIT_FAILURE);
}
