#include "poll_message_loop.h"

#include <stdexcept>

#include <windows.h>

namespace {
thread_local bool installed = false;
thread_local int runs = 0;
}  // namespace

TPollMessageLoop::TPollMessageLoop() {
  if (installed) throw std::logic_error("the thread has a message loop already");
  installed = true;
}

TPollMessageLoop::~TPollMessageLoop() { installed = false; }

void TPollMessageLoop::CountRun() { ++runs; }

int TPollMessageLoop::ProcessMessages(int TimeoutMs) {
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
