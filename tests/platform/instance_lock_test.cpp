#include "named_mutex.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "temp_folder.h"
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each test gets its own session folder, as each user session has its own $XDG_RUNTIME_DIR.
class NamedMutex : public ::testing::Test {
protected:
  void SetUp() override { setenv("XDG_RUNTIME_DIR", Folder.c_str(), 1); }

  // The wait result of a fresh process that opens the mutex, as a second instance does.
  static DWORD WaitInChild() {
    const pid_t child = fork();
    if (child == 0) _exit(WaitForSingleObject(CreateMutexA(nullptr, false, "quelt_test"), 0) == WAIT_TIMEOUT ? 1 : 0);
    int status = 0;
    waitpid(child, &status, 0);
    return WEXITSTATUS(status) == 1 ? WAIT_TIMEOUT : WAIT_OBJECT_0;
  }

  TTempFolder Temp{"mutex"};
  std::string Folder = Temp.Path();
};

TEST_F(NamedMutex, FirstOwnerWinsAndOthersSeeATimeOut) {
  const HANDLE mutex = CreateMutexA(nullptr, false, "quelt_test");
  ASSERT_GE(mutex, 0);
  EXPECT_TRUE(std::filesystem::exists(Folder + "/quelt_test"));
  EXPECT_EQ(WaitInChild(), WAIT_OBJECT_0);  // not yet owned by anyone
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitInChild(), WAIT_TIMEOUT);
  close(mutex);
  EXPECT_EQ(WaitInChild(), WAIT_OBJECT_0);  // released with its owner
}

TEST_F(NamedMutex, AKilledOwnerLeavesItFree) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t owner = fork();
  if (owner == 0) {
    WaitForSingleObject(CreateMutexA(nullptr, false, "quelt_test"), 0);
    const char byte = 1;
    [[maybe_unused]] auto written = write(ready[1], &byte, 1);
    pause();
    _exit(0);
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(WaitInChild(), WAIT_TIMEOUT);
  kill(owner, SIGKILL);
  waitpid(owner, nullptr, 0);
  EXPECT_EQ(WaitInChild(), WAIT_OBJECT_0);
}

TEST_F(NamedMutex, NoLockFileMeansRunningUnguarded) {
  setenv("XDG_RUNTIME_DIR", (Folder + "/missing/folder").c_str(), 1);
  const HANDLE mutex = CreateMutexA(nullptr, false, "quelt_test");
  EXPECT_EQ(mutex, -1);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_FAILED);
}

}  // namespace
