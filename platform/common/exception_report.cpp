#include "exception_report.h"

#include <exception>

#include "diagnostics.h"

void ReportException(const std::exception_ptr& Exception) {
  try {
    std::rethrow_exception(Exception);
  } catch (const std::exception& e) {
    Diagnose(TDiagnosticKind::End, e.what());
  } catch (...) {
    Diagnose(TDiagnosticKind::End, "unknown exception");
  }
}
