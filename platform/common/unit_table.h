#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

// One unit of the program: a name and its optional start and stop steps.
struct TUnit {
  std::string Name;
  std::function<void()> Start;  // may be empty
  std::function<void()> Stop;   // may be empty
};

// Starts units in table order and stops them in reverse order, only those whose start was reached.
// Main thread only.
class TUnitTable {
public:
  explicit TUnitTable(std::vector<TUnit> Units) : FUnits(std::move(Units)) {}

  // Runs the start steps in order. A step that throws ends the start: the stop steps of the units
  // reached so far, the failing one's included, run in reverse order, and the exception is rethrown.
  void StartAll();

  // Runs the stop steps of the reached units in reverse order, once. A step that throws does not stop
  // the others; the first exception is rethrown after all have run.
  void StopAll();

private:
  std::vector<TUnit> FUnits;
  std::size_t FReached = 0;  // units whose start step was entered
};
