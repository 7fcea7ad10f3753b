#include "exception_report.h"

#include <cstdio>
#include <exception>

void ReportException(const std::exception_ptr& Exception) {
  try {
    std::rethrow_exception(Exception);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quelt: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "quelt: unknown exception\n");
  }
}
