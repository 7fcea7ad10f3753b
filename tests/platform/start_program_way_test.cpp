// Which way StartProgram takes, seen from outside: a probe process on a system that allows the usual
// start or refuses it as qemu-user does (EINVAL) or as a sandbox may (ENOSYS), starting players from
// four threads at once.

#include <string>

#include <gtest/gtest.h>

#include "child_process.h"
#include "fake_player.h"
#include "temp_folder.h"

namespace {

TEST(ProgramStartWay, IsChosenOnceAndSaidOnce) {
  const std::string said = "quelt: players start through vfork: the system refused a start in quelt's memory without an exit signal";
  const struct {
    const char* Name;
    const char* Refusal;
    std::string Output;  // standard error, then standard output
  } cases[] = {
      {"the usual start allowed", "none", "first\n"},
      {"refused with EINVAL, as by qemu-user", "EINVAL", said + " (EINVAL)\nvfork\n"},
      {"refused with ENOSYS, as by a sandbox", "ENOSYS", said + " (ENOSYS)\nvfork\n"},
  };
  constexpr int starts = 12;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TPlayerRecords records;
    TTempFolder folder {"way"};
    const TCommandResult probe = RunCapturing(std::string(QUELT_START_WAY_PROBE) + " " + c.Refusal + " " +
                                              FakePlayerPath() + " " + std::to_string(starts) + " " + folder.Path() + " 2>&1");
    EXPECT_EQ(probe.ExitCode, 0);
    EXPECT_EQ(probe.Output, c.Output);
    EXPECT_EQ(records.WaitFor(starts).size(), static_cast<std::size_t>(starts));
  }
}

}  // namespace
