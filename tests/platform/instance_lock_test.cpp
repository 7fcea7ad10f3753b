#include "instance_lock.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "temp_folder.h"
#include <sys/wait.h>
#include <unistd.h>

namespace {

using TOutcome = TInstanceLock::TOutcome;

// Each test gets its own session folder, as each user session has its own $XDG_RUNTIME_DIR.
class InstanceLock : public ::testing::Test {
protected:
  void SetUp() override { setenv("XDG_RUNTIME_DIR", Folder.c_str(), 1); }

  // What a fresh process that takes the lock gets, as a second instance does.
  static TOutcome TakeInChild() {
    const pid_t child = fork();
    if (child == 0) _exit(TInstanceLock("quelt_test").Outcome() == TOutcome::HeldElsewhere ? 1 : 0);
    int status = 0;
    waitpid(child, &status, 0);
    return WEXITSTATUS(status) == 1 ? TOutcome::HeldElsewhere : TOutcome::Taken;
  }

  TTempFolder Temp{"mutex"};
  std::string Folder = Temp.Path();
};

TEST_F(InstanceLock, FirstOwnerWinsAndOthersSeeItHeld) {
  EXPECT_EQ(TakeInChild(), TOutcome::Taken);  // not yet owned by anyone
  std::optional<TInstanceLock> lock;
  lock.emplace("quelt_test");
  EXPECT_TRUE(std::filesystem::exists(Folder + "/quelt_test"));
  EXPECT_EQ(lock->Outcome(), TOutcome::Taken);
  EXPECT_EQ(TakeInChild(), TOutcome::HeldElsewhere);
  lock.reset();
  EXPECT_EQ(TakeInChild(), TOutcome::Taken);  // released with its owner
}

TEST_F(InstanceLock, AKilledOwnerLeavesItFree) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t owner = fork();
  if (owner == 0) {
    const TInstanceLock lock("quelt_test");
    const char byte = 1;
    [[maybe_unused]] auto written = write(ready[1], &byte, 1);
    pause();
    _exit(0);
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(TakeInChild(), TOutcome::HeldElsewhere);
  kill(owner, SIGKILL);
  waitpid(owner, nullptr, 0);
  EXPECT_EQ(TakeInChild(), TOutcome::Taken);
}

TEST_F(InstanceLock, NoLockFileMeansRunningUnguarded) {
  setenv("XDG_RUNTIME_DIR", (Folder + "/missing/folder").c_str(), 1);
  const TInstanceLock lock("quelt_test");
  EXPECT_EQ(lock.Outcome(), TOutcome::Failed);
  EXPECT_FALSE(std::filesystem::exists(Folder + "/missing/folder/quelt_test"));
}

}  // namespace
