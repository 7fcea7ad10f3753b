#include "instance_lock.h"

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

namespace {

// A process of the mutex probe, ended (killed if need be) with the object.
class TProbeProcess {
public:
  explicit TProbeProcess(const std::string& Arguments) {
    std::string line = "\"" + std::string(QUELT_MUTEX_PROBE) + "\" " + Arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    FStarted = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &FInfo);
    if (FStarted) CloseHandle(FInfo.hThread);
  }
  ~TProbeProcess() {
    if (!FStarted) return;
    Kill();
    CloseHandle(FInfo.hProcess);
  }
  TProbeProcess(const TProbeProcess&) = delete;
  TProbeProcess& operator=(const TProbeProcess&) = delete;

  bool Started() const { return FStarted; }
  // The exit code once it has ended, within 20 s; STILL_ACTIVE when it has not.
  DWORD ExitCode() const {
    WaitForSingleObject(FInfo.hProcess, 20000);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(FInfo.hProcess, &code);
    return code;
  }
  void Kill() const {
    TerminateProcess(FInfo.hProcess, 9);
    WaitForSingleObject(FInfo.hProcess, 20000);
  }

private:
  PROCESS_INFORMATION FInfo{};
  bool FStarted = false;
};

class NamedMutex : public ::testing::Test {
protected:
  // What a second instance's wait of no time gives, in a process of its own.
  DWORD WaitInOtherProcess() const {
    const TProbeProcess probe(Name + " wait");
    EXPECT_TRUE(probe.Started());
    return probe.ExitCode();
  }

  // Runs WhileHeld while a probe process holds the mutex, then kills the probe, which leaves the
  // mutex abandoned if a handle of this process keeps it alive.
  void WhileAProbeHoldsIt(const std::function<void()>& WhileHeld) const {
    const std::string readyName = Name + "_ready";
    const std::unique_ptr<void, decltype(&CloseHandle)> ready(
        CreateEventA(nullptr, TRUE, FALSE, readyName.c_str()), &CloseHandle);
    ASSERT_NE(ready, nullptr);
    const TProbeProcess owner(Name + " hold " + readyName);
    ASSERT_TRUE(owner.Started());
    ASSERT_EQ(WaitForSingleObject(ready.get(), 20000), WAIT_OBJECT_0);
    WhileHeld();
    owner.Kill();
  }

  const std::string Name = "quelt_test_" + std::to_string(GetCurrentProcessId()) + "_" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

TEST_F(NamedMutex, FirstOwnerWinsAndASecondProcessSeesATimeOut) {
  const HANDLE mutex = CreateMutexA(nullptr, FALSE, Name.c_str());
  ASSERT_NE(mutex, nullptr);
  EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitInOtherProcess(), WAIT_TIMEOUT);
  // A second open of the same name finds it, as the design checks with error 183.
  const HANDLE again = CreateMutexA(nullptr, FALSE, Name.c_str());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(again);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  EXPECT_EQ(WaitInOtherProcess(), WAIT_OBJECT_0);  // gone with its last handle
}

TEST_F(NamedMutex, AKilledOwnerLeavesItAbandonedWhichCountsAsFree) {
  // This process's handle keeps the object alive across the owner's end.
  const HANDLE mutex = CreateMutexA(nullptr, FALSE, Name.c_str());
  ASSERT_NE(mutex, nullptr);
  ASSERT_NO_FATAL_FAILURE(WhileAProbeHoldsIt([&] {
    EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(WaitInOtherProcess(), WAIT_TIMEOUT);
  }));
  // The system hands the mutex of a killed owner on as abandoned; quelt only asks "not a time-out".
  const DWORD result = WaitForSingleObject(mutex, 0);
  EXPECT_EQ(result, WAIT_ABANDONED);
  EXPECT_NE(result, static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitInOtherProcess(), WAIT_TIMEOUT);  // now this process owns it
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

// The lock as quelt takes it is that mutex: a second process's wait of no time sees it held, and
// the lock's end releases it.
TEST_F(NamedMutex, TheInstanceLockTakesItAndReleasesItAtItsEnd) {
  {
    const TInstanceLock lock(Name);
    ASSERT_EQ(lock.Outcome(), TInstanceLock::TOutcome::Taken);
    EXPECT_EQ(WaitInOtherProcess(), WAIT_TIMEOUT);
  }
  EXPECT_EQ(WaitInOtherProcess(), WAIT_OBJECT_0);
}

TEST_F(NamedMutex, TheInstanceLockSeesAHolderAndTakesWhatAKilledOneLeft) {
  const HANDLE keeper = CreateMutexA(nullptr, FALSE, Name.c_str());
  ASSERT_NE(keeper, nullptr);
  ASSERT_NO_FATAL_FAILURE(WhileAProbeHoldsIt(
      [&] { EXPECT_EQ(TInstanceLock(Name).Outcome(), TInstanceLock::TOutcome::HeldElsewhere); }));
  {
    // Abandoned by its killed owner: this instance takes it.
    const TInstanceLock lock(Name);
    EXPECT_EQ(lock.Outcome(), TInstanceLock::TOutcome::Taken);
    EXPECT_EQ(WaitInOtherProcess(), WAIT_TIMEOUT);
  }
  CloseHandle(keeper);
}

}  // namespace
