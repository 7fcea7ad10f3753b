#include "message_window.h"

#include <stdexcept>
#include <utility>

#include "winsock.h"

// The windows of one thread, linked through the windows themselves, and the thread's loop. Plain
// pointers keep it trivially destructible, so the end of a thread or of the process never frees what
// a window still points to.
struct TThreadWindows {
  TMessageWindow* First = nullptr;
  TMessageLoop* Loop = nullptr;
};

namespace {
thread_local TThreadWindows threadWindows;
}

TMessageWindow::TMessageWindow(std::function<void()> WndProc)
    : FWndProc(std::move(WndProc)), FThread(&threadWindows) {
  FNext = FThread->First;
  if (FNext != nullptr) FNext->FPrevious = this;
  FThread->First = this;
}

TMessageWindow::~TMessageWindow() {
  AsyncSelectRead(-1);
  if (FPrevious != nullptr) FPrevious->FNext = FNext;
  else FThread->First = FNext;
  if (FNext != nullptr) FNext->FPrevious = FPrevious;
}

int TMessageWindow::AsyncSelectRead(int Fd) {
  if (FFd >= 0 && FThread->Loop != nullptr) FThread->Loop->Unwatch(*this);
  FFd = Fd;
  if (Fd < 0) return 0;
  unsigned long nonBlocking = 1;
  const int result = ioctlsocket(Fd, FIONBIO, &nonBlocking) == 0 ? 0 : -1;
  if (FThread->Loop != nullptr) FThread->Loop->Watch(*this);
  return result;
}

void TMessageLoop::Install() {
  if (threadWindows.Loop != nullptr) throw std::logic_error("this thread has a message loop already");
  FThread = &threadWindows;
  FThread->Loop = this;
  for (TMessageWindow* window = FThread->First; window != nullptr; window = window->FNext)
    if (window->FFd >= 0) Watch(*window);
}

void TMessageLoop::Uninstall() {
  if (FThread == nullptr) return;
  for (TMessageWindow* window = FThread->First; window != nullptr; window = window->FNext)
    if (window->FFd >= 0) Unwatch(*window);
  FThread->Loop = nullptr;
  FThread = nullptr;
}

void TMessageLoop::Notify(TMessageWindow& Window) {
  // The procedure may destroy its own window, and with it FWndProc; it runs from a copy.
  const std::function<void()> wndProc = Window.FWndProc;
  if (wndProc) wndProc();
}
