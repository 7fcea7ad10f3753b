#include "message_window.h"

#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "poll_message_loop.h"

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

TEST(MessageWindow, RunsWhileDataWaitsUntilItIsRead) {
  TPollMessageLoop loop;
  TPipe pipe;
  int runs = 0;
  bool readData = false;
  TMessageWindow window([&] {
    ++runs;
    if (readData) pipe.Read();
  });
  EXPECT_EQ(window.AsyncSelectRead(pipe.ReadEnd()), 0);
  EXPECT_EQ(window.Fd(), pipe.ReadEnd());
  EXPECT_NE(fcntl(pipe.ReadEnd(), F_GETFL) & O_NONBLOCK, 0) << "the watch makes the descriptor non-blocking";
  EXPECT_EQ(loop.ProcessMessages(0), 0);

  pipe.Write();
  EXPECT_EQ(loop.ProcessMessages(5000), 1);
  // Nothing was read, so the next round runs it again.
  EXPECT_EQ(loop.ProcessMessages(0), 1);
  readData = true;
  EXPECT_EQ(loop.ProcessMessages(0), 1);
  EXPECT_EQ(loop.ProcessMessages(0), 0);
  EXPECT_EQ(runs, 3);
}

TEST(MessageWindow, EndedWatchIsNotServed) {
  TPollMessageLoop loop;
  TPipe pipe;
  int runs = 0;
  TMessageWindow window([&] { ++runs; });
  window.AsyncSelectRead(pipe.ReadEnd());
  pipe.Write();
  window.AsyncSelectRead(-1);
  EXPECT_EQ(window.Fd(), -1);
  EXPECT_EQ(loop.ProcessMessages(50), 0);
  EXPECT_EQ(runs, 0);
}

TEST(MessageWindow, AWindowMadeBeforeTheLoopIsServedOnceTheLoopComes) {
  TPipe pipe;
  int runs = 0;
  TMessageWindow window([&] { ++runs; });
  window.AsyncSelectRead(pipe.ReadEnd());
  pipe.Write();
  {
    TPollMessageLoop first;
    EXPECT_EQ(first.ProcessMessages(5000), 1);
  }
  // The window waits again for the thread's next loop.
  TPollMessageLoop second;
  EXPECT_EQ(second.ProcessMessages(5000), 1);
  EXPECT_EQ(runs, 2);
}

TEST(MessageWindow, AWindowDestroyedByAnEarlierProcedureOfTheRoundIsNotRun) {
  TPollMessageLoop loop;
  TPipe pipeA;
  TPipe pipeB;
  int runs = 0;
  std::unique_ptr<TMessageWindow> windowA;
  std::unique_ptr<TMessageWindow> windowB;
  // Whichever runs first destroys the other; both are readable in the same round.
  windowA = std::make_unique<TMessageWindow>([&] {
    ++runs;
    windowB.reset();
  });
  windowB = std::make_unique<TMessageWindow>([&] {
    ++runs;
    windowA.reset();
  });
  windowA->AsyncSelectRead(pipeA.ReadEnd());
  windowB->AsyncSelectRead(pipeB.ReadEnd());
  pipeA.Write();
  pipeB.Write();
  EXPECT_EQ(loop.ProcessMessages(5000), 1);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE((windowA == nullptr) != (windowB == nullptr));
}

TEST(MessageWindow, AProcedureMayDestroyItsOwnWindow) {
  TPollMessageLoop loop;
  TPipe pipe;
  std::unique_ptr<TMessageWindow> window;
  int runs = 0;
  window = std::make_unique<TMessageWindow>([&] {
    ++runs;
    window.reset();
  });
  window->AsyncSelectRead(pipe.ReadEnd());
  pipe.Write();
  EXPECT_EQ(loop.ProcessMessages(5000), 1);
  EXPECT_EQ(window, nullptr);
  EXPECT_EQ(loop.ProcessMessages(0), 0);
  EXPECT_EQ(runs, 1);
}

TEST(MessageWindow, OnlyTheOwningThreadServesAWindow) {
  TPipe pipe;
  pipe.Write();
  TPollMessageLoop mainLoop;
  std::latch watching(2);
  std::latch mainLooked(2);
  std::thread::id ownerId;
  std::thread::id ranOn;
  std::thread owner([&] {
    ownerId = std::this_thread::get_id();
    TMessageWindow window([&] {
      ranOn = std::this_thread::get_id();
      pipe.Read();
    });
    window.AsyncSelectRead(pipe.ReadEnd());
    watching.arrive_and_wait();
    mainLooked.arrive_and_wait();
    TPollMessageLoop ownLoop;
    EXPECT_EQ(ownLoop.ProcessMessages(5000), 1);
  });
  watching.arrive_and_wait();
  // The data waits, but the window is not this thread's.
  EXPECT_EQ(mainLoop.ProcessMessages(100), 0);
  mainLooked.arrive_and_wait();
  owner.join();
  EXPECT_EQ(ranOn, ownerId);
}

TEST(MessageWindow, AThreadHasOneLoopAtATime) {
  TPollMessageLoop loop;
  EXPECT_THROW(TPollMessageLoop second, std::logic_error);
}

}  // namespace
