#include "notifier_loop.h"

#include <stdexcept>

#include "notifier_window.h"

// The thread's message queue is the loop's whole state; nothing is kept per loop.
struct TNotifierLoop::TState {};

namespace {
thread_local bool installed = false;
thread_local int runs = 0;
}  // namespace

TNotifierLoop::TNotifierLoop() {
  if (installed) throw std::logic_error("the thread has a message loop already");
  installed = true;
}

TNotifierLoop::~TNotifierLoop() { installed = false; }

void CountNotifierRun() { ++runs; }

int TNotifierLoop::Serve(int TimeoutMs) {
  const int before = runs;
  const DWORD limit = TimeoutMs < 0 ? INFINITE : static_cast<DWORD>(TimeoutMs);
  MsgWaitForMultipleObjectsEx(0, nullptr, limit, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return runs - before;
}
