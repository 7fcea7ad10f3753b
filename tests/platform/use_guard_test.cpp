#include "use_guard.h"

#include <atomic>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "process_threads.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

enum class TStep { Enter, Leave, EndEntries, Close, Reopen, Closed, Inside };

// One call on the guard from the test's thread and, for a question, the answer it must give.
struct TCall {
  TStep Step;
  std::optional<bool> Gives;
};

TCall Do(TStep Step) { return {Step, std::nullopt}; }
TCall Ask(TStep Step, bool Gives) { return {Step, Gives}; }

struct TCase {
  const char* Name;
  std::vector<TCall> Calls;
};

bool Call(TUseGuard& Guard, TStep Step) {
  switch (Step) {
    case TStep::Enter: return Guard.Enter();
    case TStep::Leave: Guard.Leave(); return false;
    case TStep::EndEntries: return Guard.EndEntries();
    case TStep::Close: Guard.Close(); return false;
    case TStep::Reopen: Guard.Reopen(); return false;
    case TStep::Closed: return Guard.Closed();
    case TStep::Inside: return Guard.CallingThreadInside();
  }
  return false;
}

TEST(UseGuard, EachSequenceOfCallsGivesItsAnswers) {
  using enum TStep;
  const TCase cases[] = {
      {"an open guard lets a thread in and out",
       {Ask(Closed, false), Ask(Inside, false), Ask(Enter, true), Ask(Inside, true), Do(Leave), Ask(Inside, false)}},
      {"the entries of one thread are left one by one",
       {Ask(Enter, true), Ask(Enter, true), Do(Leave), Ask(Inside, true), Do(Leave), Ask(Inside, false)}},
      {"ending the entries shuts threads out and tells only the first time",
       {Ask(EndEntries, true), Ask(Closed, true), Ask(Enter, false), Ask(Inside, false), Ask(EndEntries, false)}},
      {"a thread inside when the entries end stays inside until it leaves",
       {Ask(Enter, true), Ask(EndEntries, true), Ask(Inside, true), Ask(Enter, false), Do(Leave), Ask(Inside, false),
        Do(Close)}},
      {"Close with nobody inside returns at once and shuts threads out",
       {Do(Close), Ask(Closed, true), Ask(Enter, false), Ask(EndEntries, false), Do(Close)}},
      {"Close after the entries ended waits for nobody",
       {Ask(EndEntries, true), Do(Close), Ask(Closed, true), Ask(Enter, false)}},
      {"Reopen lets threads in again until the next Close",
       {Do(Close), Do(Reopen), Ask(Closed, false), Ask(Enter, true), Do(Leave), Do(Close), Ask(Enter, false)}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TUseGuard guard;
    for (std::size_t i = 0; i < c.Calls.size(); ++i) {
      SCOPED_TRACE("call " + std::to_string(i));
      const bool answer = Call(guard, c.Calls[i].Step);
      if (c.Calls[i].Gives) {
        EXPECT_EQ(answer, *c.Calls[i].Gives);
      }
    }
  }
}

TEST(UseGuard, AUseIsOneStayOfItsOwnThreadLeftEarlyOrAtTheEndOfItsScope) {
  TUseGuard guard;
  {
    TUse use(guard);
    EXPECT_TRUE(use);
    EXPECT_TRUE(guard.CallingThreadInside());
    bool insideElsewhere = true;
    std::thread([&] { insideElsewhere = guard.CallingThreadInside(); }).join();
    EXPECT_FALSE(insideElsewhere) << "the stay belongs to the thread that entered";
    use.Leave();
    EXPECT_FALSE(use);
    EXPECT_FALSE(guard.CallingThreadInside());
    use.Leave();  // left already: leaves nothing more
  }
  {
    TUse first(guard);
    { TUse second(guard); }
    EXPECT_TRUE(guard.CallingThreadInside()) << "the first stay goes on";
  }
  EXPECT_FALSE(guard.CallingThreadInside());
  guard.Close();  // returns: every use has left
  const TUse late(guard);
  EXPECT_FALSE(late);
}

// Many threads enter and leave over and over while the owner closes, in rounds that meet the
// close at different points; a lost wake-up would leave Close asleep and the test hanging.
TEST(UseGuard, ThreadsThatEnterWhileTheOwnerClosesAreShutOutAndWaitedFor) {
  constexpr int Threads = 8;
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TUseGuard guard;
    std::atomic<int> inside{0};
    std::atomic<bool> closeReturned{false};
    std::atomic<int> enteredAfterClose{0};
    std::atomic<int> enteredAfterRefusal{0};
    std::latch allIn(Threads + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
      threads.emplace_back([&] {
        bool arrived = false;
        for (;;) {
          const bool closedBefore = closeReturned.load();
          TUse use(guard);
          if (!use) break;
          if (closedBefore) ++enteredAfterClose;
          ++inside;
          if (!arrived) allIn.count_down();
          arrived = true;
          std::this_thread::yield();
          // Counted out before leaving: a Close that returns while this thread is inside sees it.
          --inside;
          use.Leave();
        }
        for (int again = 0; again < 3; ++again) {
          const TUse use(guard);
          if (use) ++enteredAfterRefusal;
        }
      });
    allIn.arrive_and_wait();
    guard.Close();
    EXPECT_EQ(inside.load(), 0) << "Close returned while a thread was inside";
    closeReturned = true;
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(enteredAfterClose.load(), 0);
    EXPECT_EQ(enteredAfterRefusal.load(), 0);
  }
}

}  // namespace
