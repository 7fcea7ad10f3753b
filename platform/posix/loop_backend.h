#pragma once

// What a thread's event loop sees of the notifiers of loop_notifier.h: each watches a descriptor,
// and the loop of the notifier's thread (the toolkit's on the main thread, TNotifierLoop's poll
// elsewhere) is a backend that installs itself on that thread.

#include <functional>

#include "loop_notifier.h"

class TLoopBackend;
struct TThreadNotifiers;

// Linked through the notifiers of one thread.
struct TLoopNotifier::TState {
  std::function<void()> Handler;
  int Fd = -1;
  TThreadNotifiers* Thread;  // the owning thread's notifiers and loop
  TState* Previous = nullptr;
  TState* Next = nullptr;
};

// The event loop of one thread as its notifiers see it. Each thread has at most one.
class TLoopBackend {
public:
  TLoopBackend(const TLoopBackend&) = delete;
  TLoopBackend& operator=(const TLoopBackend&) = delete;
  virtual ~TLoopBackend() = default;

protected:
  TLoopBackend() = default;

  // Becomes the calling thread's loop: Watch is called for each of the thread's notifiers that
  // watch a descriptor. Throws std::logic_error when the thread has a loop already.
  void Install();
  // Leaves the thread again, calling Unwatch for each watching notifier; the notifiers wait for the
  // next loop. A backend calls it in its destructor, on the thread it was installed on.
  void Uninstall();

  // Starts and ends watching a notifier's descriptor, Notifier.Fd.
  virtual void Watch(TLoopNotifier::TState& Notifier) = 0;
  virtual void Unwatch(TLoopNotifier::TState& Notifier) = 0;

  // Runs the handler of a notifier whose descriptor can be read. It may destroy any notifier, this
  // one included.
  static void Notify(TLoopNotifier::TState& Notifier);

private:
  friend class TLoopNotifier;  // starts and ends its watches

  TThreadNotifiers* FThread = nullptr;
};
