#include "thread.h"

#include "thread_start.h"

TThread::TThread(const std::string& Name) {
  std::thread thread = StartThread(Name, [this] { Run(); });
  FId = thread.get_id();
  // Run tells through FFinished when it is done with the object, so nobody needs to join it;
  // a thread that frees itself could not be joined anyway.
  thread.detach();
}

TThread::~TThread() {
  if (std::this_thread::get_id() == FId) return;  // freeing itself at the end of Run
  std::unique_lock lock(FMutex);
  if (!FStarted) {
    FAbandoned = true;
    FWake.notify_all();
  }
  FWake.wait(lock, [this] { return FFinished; });
}

void TThread::Run() {
  {
    std::unique_lock lock(FMutex);
    FWake.wait(lock, [this] { return !FSuspended.load() || FAbandoned; });
    if (FAbandoned) {
      FFinished = true;
      FWake.notify_all();
      return;
    }
    FStarted = true;
  }
  std::exception_ptr fatal;
  try {
    Execute();
  } catch (...) {
    fatal = std::current_exception();
  }
  std::unique_lock lock(FMutex);
  FFatalException = fatal;
  FFinished = true;
  if (FreeOnTerminate) {
    lock.unlock();
    delete this;
    return;
  }
  // Notified under the lock: the waiter may free the object as soon as it has the lock.
  FWake.notify_all();
}

void TThread::Resume() {
  std::lock_guard lock(FMutex);
  if (!FSuspended.load()) return;
  FSuspended.store(false);
  FWake.notify_all();
}

void TThread::Terminate() {
  {
    std::lock_guard lock(FMutex);
    FTerminated.store(true);
  }
  TerminatedSet();
}

void TThread::Suspend() {
  {
    std::lock_guard lock(FMutex);
    if (FTerminated.load()) return;
    FSuspended.store(true);
  }
  SuspendedSet();
  // A Resume between the two locked steps has already cleared the flag; the wait then ends at once.
  std::unique_lock lock(FMutex);
  FWake.wait(lock, [this] { return !FSuspended.load(); });
}

void TThread::WaitFor() {
  std::unique_lock lock(FMutex);
  FWake.wait(lock, [this] { return FFinished; });
}

std::exception_ptr TThread::FatalException() const {
  std::lock_guard lock(FMutex);
  return FFatalException;
}
