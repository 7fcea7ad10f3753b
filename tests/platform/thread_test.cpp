#include "thread.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "process_threads.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

// A flag that one thread raises and another waits for, with a deadline so that a fault fails the
// test instead of hanging it.
class TSignal {
public:
  void Raise() {
    std::lock_guard lock(FMutex);
    FRaised = true;
    FChanged.notify_all();
  }
  bool WaitFor(std::chrono::milliseconds Limit = 5s) {
    std::unique_lock lock(FMutex);
    return FChanged.wait_for(lock, Limit, [this] { return FRaised; });
  }
  bool Raised() {
    std::lock_guard lock(FMutex);
    return FRaised;
  }

private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  bool FRaised = false;
};

// A thread whose Execute, hooks and destructor are supplied by the test.
class TTestThread : public TThread {
public:
  explicit TTestThread(std::function<void(TTestThread&)> Body, std::string Name = "test-thread")
      : TThread(Name), FBody(std::move(Body)) {}
  ~TTestThread() override {
    if (OnDestroy) OnDestroy();
  }

  using TThread::Suspend;
  std::function<void()> OnSuspendedSet;
  std::function<void()> OnTerminatedSet;
  std::function<void()> OnDestroy;

protected:
  void Execute() override { FBody(*this); }
  void SuspendedSet() override {
    if (OnSuspendedSet) OnSuspendedSet();
  }
  void TerminatedSet() override {
    if (OnTerminatedSet) OnTerminatedSet();
  }

private:
  std::function<void(TTestThread&)> FBody;
};

TEST(Thread, IsCreatedSuspendedAndNamedAndRunsExecuteOnlyAfterResume) {
  TSignal ran;
  TTestThread thread([&](TTestThread&) { ran.Raise(); }, "thread-test-abcdefgh");
  // The system thread exists at once, under its name cut to the 15 bytes the system keeps.
  EXPECT_EQ(ThreadsNamed("thread-test-abc").size(), 1u);
  EXPECT_TRUE(thread.Suspended());
  EXPECT_FALSE(ran.Raised());
  thread.Resume();
  EXPECT_TRUE(ran.WaitFor());
  thread.WaitFor();
  EXPECT_FALSE(thread.Suspended());
}

TEST(Thread, FreedWithoutEverBeingResumedNeverRunsExecute) {
  bool ran = false;
  auto* thread = new TTestThread([&](TTestThread&) { ran = true; });
  delete thread;
  EXPECT_FALSE(ran);
}

TEST(Thread, FreeOnTerminateFreesTheObjectOnItsOwnThreadAlsoWhenExecuteRaises) {
  struct TCase {
    const char* Name;
    bool Raises;
  };
  for (const TCase& c : {TCase{"returns", false}, TCase{"raises", true}}) {
    SCOPED_TRACE(c.Name);
    auto executed = std::make_shared<std::thread::id>();
    auto destroyed = std::make_shared<std::thread::id>();
    auto freed = std::make_shared<TSignal>();
    auto* thread = new TTestThread([=](TTestThread&) {
      *executed = std::this_thread::get_id();
      if (c.Raises) throw std::runtime_error("from Execute");
    });
    thread->OnDestroy = [=] {
      *destroyed = std::this_thread::get_id();
      freed->Raise();
    };
    thread->FreeOnTerminate = true;
    thread->Resume();
    ASSERT_TRUE(freed->WaitFor());
    EXPECT_EQ(*destroyed, *executed);
    EXPECT_NE(*destroyed, std::this_thread::get_id());
  }
}

TEST(Thread, AnExceptionThatEscapesExecuteIsStored) {
  TTestThread thread([](TTestThread&) { throw std::runtime_error("lost"); });
  thread.Resume();
  thread.WaitFor();
  ASSERT_TRUE(thread.FatalException());
  EXPECT_THROW(std::rethrow_exception(thread.FatalException()), std::runtime_error);
}

TEST(Thread, SuspendStopsTheThreadUntilResumeAndAResumeOfARunningThreadChangesNothing) {
  std::atomic<int> passes{0};
  TSignal go;
  TTestThread thread([&](TTestThread& self) {
    go.WaitFor();
    for (int i = 0; i < 2; ++i) {
      self.Suspend();
      ++passes;
    }
  });
  thread.Resume();
  thread.Resume();  // running, not stopped: nothing to resume, and nothing is kept for later
  go.Raise();
  ASSERT_TRUE(WaitUntil([&] { return thread.Suspended(); }));
  EXPECT_EQ(passes.load(), 0);
  thread.Resume();
  ASSERT_TRUE(WaitUntil([&] { return passes.load() == 1 && thread.Suspended(); }));
  thread.Resume();
  thread.WaitFor();
  EXPECT_EQ(passes.load(), 2);
}

TEST(Thread, AResumeBetweenSettingSuspendedAndStoppingIsNotLost) {
  // The hook runs in exactly that window; the test thread resumes from inside it.
  TSignal inWindow;
  TSignal resumed;
  TTestThread thread([](TTestThread& self) { self.Suspend(); });
  thread.OnSuspendedSet = [&] {
    inWindow.Raise();
    resumed.WaitFor();
  };
  thread.Resume();
  ASSERT_TRUE(inWindow.WaitFor());
  EXPECT_TRUE(thread.Suspended());
  thread.Resume();
  resumed.Raise();
  thread.WaitFor();  // hangs (and times out under ctest) if the Resume was lost
  EXPECT_FALSE(thread.Suspended());
}

TEST(Thread, SuspendAfterTerminateReturnsAtOnce) {
  TSignal terminated;
  bool suspendReturned = false;
  TTestThread thread([&](TTestThread& self) {
    terminated.WaitFor();
    self.Suspend();
    suspendReturned = true;
  });
  thread.Resume();
  thread.Terminate();
  terminated.Raise();
  thread.WaitFor();
  EXPECT_TRUE(suspendReturned);
  EXPECT_FALSE(thread.Suspended());
}

TEST(Thread, TerminateOnlySetsTheFlagAndRunsItsHookOnTheCallingThread) {
  TSignal stop;
  std::thread::id hookThread;
  TTestThread thread([&](TTestThread&) { stop.WaitFor(); });
  thread.OnTerminatedSet = [&] { hookThread = std::this_thread::get_id(); };
  thread.Resume();
  EXPECT_FALSE(thread.Terminated());
  thread.Terminate();
  EXPECT_TRUE(thread.Terminated());
  EXPECT_EQ(hookThread, std::this_thread::get_id());
  stop.Raise();
  thread.WaitFor();
}

TEST(Thread, ManySuspendResumeRoundsBetweenTwoThreadsLoseNoWakeUp) {
  constexpr int Rounds = 2000;
  std::atomic<int> passes{0};
  TTestThread thread([&](TTestThread& self) {
    for (int i = 0; i < Rounds; ++i) {
      self.Suspend();
      ++passes;
    }
  });
  thread.Resume();
  for (int i = 0; i < Rounds; ++i) {
    // Resume as soon as the flag shows, often before the thread has really stopped.
    while (!thread.Suspended()) std::this_thread::yield();
    thread.Resume();
  }
  thread.WaitFor();
  EXPECT_EQ(passes.load(), Rounds);
}

}  // namespace
