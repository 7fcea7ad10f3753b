#include "use_guard.h"

#include <atomic>
#include <latch>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "process_threads.h"
#include "wait_until.h"

// Where the owner's wait sleeps: a Linux system call, seen through /proc.

namespace {

using namespace std::chrono_literals;

// The owner's wait takes no processor time: it sleeps in the kernel (a futex, under the condition
// variable) for as long as a thread stays inside, and returns once that thread has left.
TEST(UseGuard, CloseSleepsInTheKernelUntilTheLastThreadInsideLeaves) {
  TUseGuard guard;
  std::latch entered(1);
  std::atomic<bool> release{false};
  std::atomic<bool> holderLeft{false};
  std::thread holder([&] {
    TUse use(guard);
    entered.count_down();
    ASSERT_TRUE(WaitUntil([&] { return release.load(); }, 10s));
    holderLeft = true;
    use.Leave();
  });
  entered.wait();

  std::atomic<int> ownerTask{0};
  std::atomic<bool> closeReturned{false};
  bool leftBeforeCloseReturned = false;
  std::thread owner([&] {
    ownerTask = static_cast<int>(gettid());
    guard.Close();
    leftBeforeCloseReturned = holderLeft.load();
    closeReturned = true;
  });
  EXPECT_TRUE(WaitUntil([&] { return ownerTask.load() != 0 && SystemCallOf(ownerTask.load()) == SYS_futex; }))
      << "the owner's Close should sleep in a futex while a thread is inside, not run";
  EXPECT_FALSE(closeReturned.load());
  {
    const TUse late(guard);
    EXPECT_FALSE(late) << "no thread enters while the owner waits";
  }

  release = true;
  holder.join();
  owner.join();
  EXPECT_TRUE(closeReturned.load());
  EXPECT_TRUE(leftBeforeCloseReturned) << "Close returned before the last thread inside had left";
}

}  // namespace
