#include "loop_notifier.h"

#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "notifier_loop.h"

namespace {

// A pipe whose read end is watched; a byte written makes it readable.
struct TPipe {
  TPipe() { EXPECT_EQ(pipe2(Fds, O_CLOEXEC), 0); }
  ~TPipe() {
    close(Fds[0]);
    close(Fds[1]);
  }
  TPipe(const TPipe&) = delete;
  TPipe& operator=(const TPipe&) = delete;

  int ReadEnd() const { return Fds[0]; }
  void Write() const { ASSERT_EQ(write(Fds[1], "x", 1), 1); }
  void Read() const {
    char byte;
    ASSERT_EQ(read(Fds[0], &byte, 1), 1);
  }

  int Fds[2] = {-1, -1};
};

TEST(LoopNotifier, RunsWhileDataWaitsUntilItIsRead) {
  TNotifierLoop loop;
  TPipe pipe;
  int runs = 0;
  bool readData = false;
  TLoopNotifier notifier([&] {
    ++runs;
    if (readData) pipe.Read();
  });
  EXPECT_EQ(notifier.WatchReadable(pipe.ReadEnd()), 0);
  EXPECT_EQ(notifier.Watched(), pipe.ReadEnd());
  EXPECT_NE(fcntl(pipe.ReadEnd(), F_GETFL) & O_NONBLOCK, 0) << "the watch makes the descriptor non-blocking";
  EXPECT_EQ(loop.Serve(0), 0);

  pipe.Write();
  EXPECT_EQ(loop.Serve(5000), 1);
  // Nothing was read, so the next round runs it again.
  EXPECT_EQ(loop.Serve(0), 1);
  readData = true;
  EXPECT_EQ(loop.Serve(0), 1);
  EXPECT_EQ(loop.Serve(0), 0);
  EXPECT_EQ(runs, 3);
}

TEST(LoopNotifier, EndedWatchIsNotServed) {
  TNotifierLoop loop;
  TPipe pipe;
  int runs = 0;
  TLoopNotifier notifier([&] { ++runs; });
  notifier.WatchReadable(pipe.ReadEnd());
  pipe.Write();
  notifier.WatchReadable(-1);
  EXPECT_EQ(notifier.Watched(), -1);
  EXPECT_EQ(loop.Serve(50), 0);
  EXPECT_EQ(runs, 0);
}

TEST(LoopNotifier, ANotifierMadeBeforeTheLoopIsServedOnceTheLoopComes) {
  TPipe pipe;
  int runs = 0;
  TLoopNotifier notifier([&] { ++runs; });
  notifier.WatchReadable(pipe.ReadEnd());
  pipe.Write();
  {
    TNotifierLoop first;
    EXPECT_EQ(first.Serve(5000), 1);
  }
  // The notifier waits again for the thread's next loop.
  TNotifierLoop second;
  EXPECT_EQ(second.Serve(5000), 1);
  EXPECT_EQ(runs, 2);
}

TEST(LoopNotifier, ANotifierDestroyedByAnEarlierHandlerOfTheRoundIsNotRun) {
  TNotifierLoop loop;
  TPipe pipeA;
  TPipe pipeB;
  int runs = 0;
  std::unique_ptr<TLoopNotifier> notifierA;
  std::unique_ptr<TLoopNotifier> notifierB;
  // Whichever runs first destroys the other; both are readable in the same round.
  notifierA = std::make_unique<TLoopNotifier>([&] {
    ++runs;
    notifierB.reset();
  });
  notifierB = std::make_unique<TLoopNotifier>([&] {
    ++runs;
    notifierA.reset();
  });
  notifierA->WatchReadable(pipeA.ReadEnd());
  notifierB->WatchReadable(pipeB.ReadEnd());
  pipeA.Write();
  pipeB.Write();
  EXPECT_EQ(loop.Serve(5000), 1);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE((notifierA == nullptr) != (notifierB == nullptr));
}

TEST(LoopNotifier, AHandlerMayDestroyItsOwnNotifier) {
  TNotifierLoop loop;
  TPipe pipe;
  std::unique_ptr<TLoopNotifier> notifier;
  int runs = 0;
  notifier = std::make_unique<TLoopNotifier>([&] {
    ++runs;
    notifier.reset();
  });
  notifier->WatchReadable(pipe.ReadEnd());
  pipe.Write();
  EXPECT_EQ(loop.Serve(5000), 1);
  EXPECT_EQ(notifier, nullptr);
  EXPECT_EQ(loop.Serve(0), 0);
  EXPECT_EQ(runs, 1);
}

TEST(LoopNotifier, OnlyTheOwningThreadServesANotifier) {
  TPipe pipe;
  pipe.Write();
  TNotifierLoop mainLoop;
  std::latch watching(2);
  std::latch mainLooked(2);
  std::thread::id ownerId;
  std::thread::id ranOn;
  std::thread owner([&] {
    ownerId = std::this_thread::get_id();
    TLoopNotifier notifier([&] {
      ranOn = std::this_thread::get_id();
      pipe.Read();
    });
    notifier.WatchReadable(pipe.ReadEnd());
    watching.arrive_and_wait();
    mainLooked.arrive_and_wait();
    TNotifierLoop ownLoop;
    EXPECT_EQ(ownLoop.Serve(5000), 1);
  });
  watching.arrive_and_wait();
  // The data waits, but the notifier is not this thread's.
  EXPECT_EQ(mainLoop.Serve(100), 0);
  mainLooked.arrive_and_wait();
  owner.join();
  EXPECT_EQ(ranOn, ownerId);
}

TEST(LoopNotifier, AThreadHasOneLoopAtATime) {
  TNotifierLoop loop;
  EXPECT_THROW(TNotifierLoop second, std::logic_error);
}

}  // namespace
