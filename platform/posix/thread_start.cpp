#include "thread_start.h"

#include <csignal>

#include <pthread.h>

namespace {

// The signals that a fault of the thread itself raises stay open; they cannot be redirected.
sigset_t AsynchronousSignals() {
  sigset_t set;
  sigfillset(&set);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&set, fault);
  return set;
}

}  // namespace

std::thread StartThread(const std::string& Name, std::function<void()> Body) {
  // The new thread inherits the mask, so no signal can reach it before it runs.
  const sigset_t blocked = AsynchronousSignals();
  sigset_t previous;
  pthread_sigmask(SIG_SETMASK, &blocked, &previous);
  try {
    std::thread thread(std::move(Body));
    pthread_setname_np(thread.native_handle(), Name.substr(0, 15).c_str());
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return thread;
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw;
  }
}
