#include "unit_table.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Records each step it runs; a unit named in FailStart or FailStop throws from that step.
struct TRecorder {
  std::vector<std::string> Steps;
  std::string FailStart;
  std::vector<std::string> FailStop;

  TUnit Unit(const std::string& Name, bool WithStart = true, bool WithStop = true) {
    TUnit unit{Name, nullptr, nullptr};
    if (WithStart)
      unit.Start = [this, Name] {
        Steps.push_back("start " + Name);
        if (FailStart == Name) throw std::runtime_error("start " + Name + " failed");
      };
    if (WithStop)
      unit.Stop = [this, Name] {
        Steps.push_back("stop " + Name);
        for (const auto& failing : FailStop)
          if (failing == Name) throw std::runtime_error("stop " + Name + " failed");
      };
    return unit;
  }
};

using Steps = std::vector<std::string>;

TEST(UnitTable, StartsInOrderAndStopsInReverse) {
  TRecorder r;
  TUnitTable table({r.Unit("a"), r.Unit("b", true, false), r.Unit("c", false, true), r.Unit("d")});
  table.StartAll();
  table.StopAll();
  EXPECT_EQ(r.Steps, (Steps{"start a", "start b", "start d", "stop d", "stop c", "stop a"}));
}

TEST(UnitTable, FailedStartStopsTheReachedUnitsIncludingTheFailingOne) {
  TRecorder r;
  r.FailStart = "b";
  TUnitTable table({r.Unit("a"), r.Unit("b"), r.Unit("c")});
  try {
    table.StartAll();
    FAIL() << "the start failure must pass out";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "start b failed");
  }
  EXPECT_EQ(r.Steps, (Steps{"start a", "start b", "stop b", "stop a"}));
  // The units are stopped once: a later StopAll finds nothing to do.
  table.StopAll();
  EXPECT_EQ(r.Steps.size(), 4u);
}

TEST(UnitTable, StartFailureIsReportedEvenWhenAStopStepFailsBehindIt) {
  TRecorder r;
  r.FailStart = "b";
  r.FailStop = {"b"};
  TUnitTable table({r.Unit("a"), r.Unit("b")});
  EXPECT_THROW(
      {
        try {
          table.StartAll();
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "start b failed");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_EQ(r.Steps, (Steps{"start a", "start b", "stop b", "stop a"}));
}

TEST(UnitTable, FailingStopStepsDoNotStopTheOthersAndTheFirstPassesOut) {
  TRecorder r;
  r.FailStop = {"c", "b"};
  TUnitTable table({r.Unit("a"), r.Unit("b"), r.Unit("c")});
  table.StartAll();
  try {
    table.StopAll();
    FAIL() << "a stop failure must pass out";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "stop c failed");
  }
  EXPECT_EQ(r.Steps, (Steps{"start a", "start b", "start c", "stop c", "stop b", "stop a"}));
}

}  // namespace
