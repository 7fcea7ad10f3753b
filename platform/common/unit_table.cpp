#include "unit_table.h"

#include "exception_report.h"

void TUnitTable::StartAll() {
  while (FReached < FUnits.size()) {
    TUnit& unit = FUnits[FReached];
    ++FReached;  // counted before it runs: a failing unit's stop step runs too
    if (!unit.Start) continue;
    try {
      unit.Start();
    } catch (...) {
      std::exception_ptr failure = std::current_exception();
      try {
        StopAll();
      } catch (...) {
        // The start failure is what the caller reports; a stop failure behind it is reported here.
        ReportException(std::current_exception());
      }
      std::rethrow_exception(failure);
    }
  }
}

void TUnitTable::StopAll() {
  std::exception_ptr first;
  while (FReached > 0) {
    --FReached;
    TUnit& unit = FUnits[FReached];
    if (!unit.Stop) continue;
    try {
      unit.Stop();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}
