#include "thread.h"

#include <csignal>

#include <pthread.h>

#include <gtest/gtest.h>

// A thread's signal mask: POSIX signals, which Windows threads do not have.

namespace {

class TMaskThread : public TThread {
public:
  TMaskThread() : TThread("test-thread") {}
  sigset_t Seen;

protected:
  void Execute() override { pthread_sigmask(SIG_BLOCK, nullptr, &Seen); }
};

TEST(Thread, AsynchronousSignalsAreBlockedOnTheThreadAndFaultSignalsAreNot) {
  TMaskThread thread;
  sigemptyset(&thread.Seen);
  thread.Resume();
  thread.WaitFor();
  const sigset_t& seen = thread.Seen;
  for (int blocked : {SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGPIPE, SIGUSR1}) EXPECT_EQ(sigismember(&seen, blocked), 1) << blocked;
  for (int open : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) EXPECT_EQ(sigismember(&seen, open), 0) << open;
  // The creating thread's own mask is left as it was.
  sigset_t own;
  pthread_sigmask(SIG_BLOCK, nullptr, &own);
  EXPECT_EQ(sigismember(&own, SIGTERM), 0);
}

}  // namespace
