#include "loop_notifier.h"

#include <stdexcept>
#include <utility>

#include "loop_backend.h"

// The notifiers of one thread, linked through their states, and the thread's loop. Plain pointers
// keep it trivially destructible, so the end of a thread or of the process never frees what a
// notifier still points to.
struct TThreadNotifiers {
  TLoopNotifier::TState* First = nullptr;
  TLoopBackend* Loop = nullptr;
};

namespace {
thread_local TThreadNotifiers threadNotifiers;
}

TLoopNotifier::TLoopNotifier(std::function<void()> Handler) : FState(std::make_unique<TState>()) {
  FState->Handler = std::move(Handler);
  FState->Thread = &threadNotifiers;
  FState->Next = FState->Thread->First;
  if (FState->Next != nullptr) FState->Next->Previous = FState.get();
  FState->Thread->First = FState.get();
}

TLoopNotifier::~TLoopNotifier() {
  WatchReadable(NoSocket);
  if (FState->Previous != nullptr) FState->Previous->Next = FState->Next;
  else FState->Thread->First = FState->Next;
  if (FState->Next != nullptr) FState->Next->Previous = FState->Previous;
}

int TLoopNotifier::WatchReadable(TSocketHandle Socket) {
  TLoopBackend* const loop = FState->Thread->Loop;
  if (FState->Fd >= 0 && loop != nullptr) loop->Unwatch(*FState);
  FState->Fd = Socket;
  if (Socket < 0) return 0;
  const int result = SetSocketNonBlocking(Socket, true) == 0 ? 0 : -1;
  if (loop != nullptr) loop->Watch(*FState);
  return result;
}

TSocketHandle TLoopNotifier::Watched() const { return FState->Fd; }

void TLoopBackend::Install() {
  if (threadNotifiers.Loop != nullptr) throw std::logic_error("this thread has an event loop already");
  FThread = &threadNotifiers;
  FThread->Loop = this;
  for (TLoopNotifier::TState* notifier = FThread->First; notifier != nullptr; notifier = notifier->Next)
    if (notifier->Fd >= 0) Watch(*notifier);
}

void TLoopBackend::Uninstall() {
  if (FThread == nullptr) return;
  for (TLoopNotifier::TState* notifier = FThread->First; notifier != nullptr; notifier = notifier->Next)
    if (notifier->Fd >= 0) Unwatch(*notifier);
  FThread->Loop = nullptr;
  FThread = nullptr;
}

void TLoopBackend::Notify(TLoopNotifier::TState& Notifier) {
  // The handler may destroy its own notifier, and with it the handler; it runs from a copy.
  const std::function<void()> handler = Notifier.Handler;
  if (handler) handler();
}
