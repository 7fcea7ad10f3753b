#include "close_request.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "end_at_once.h"

namespace {

// The process's: posts may come from any thread while the process ends, so nothing here is freed.
std::atomic<HWND> target{nullptr};
std::atomic<bool> pending{false};
std::atomic<bool> deadlineStarted{false};

// Runs on a thread that the system makes for the event. Returning ends the process at once for the
// console's close, the logoff and the shutdown, so the handler gives the orderly end its time
// first; a process that ends in order ends this thread with it.
BOOL WINAPI OnControlEvent(DWORD) {
  TCloseRequest::Post();
  if (deadlineStarted.exchange(true)) return TRUE;
  std::this_thread::sleep_for(std::chrono::milliseconds(TCloseRequest::EndDeadlineMs));
  EndAtOnce("the end did not finish within " + std::to_string(TCloseRequest::EndDeadlineMs / 1000) +
            " s of the console's request; ending at once");
}

}  // namespace

void TCloseRequest::Create() {}

void TCloseRequest::Post() {
  // Marked first: a watch made after this reads the mark and posts to itself.
  pending.store(true);
  // A window that is gone already (the end has passed it) takes no message: the post fails.
  if (const HWND window = target.load()) PostMessageA(window, WM_CLOSE, 0, 0);
}

void TCloseRequest::InstallSignalHandlers() {
  SetConsoleCtrlHandler(OnControlEvent, TRUE);
}

std::unique_ptr<TMessageWindow> TCloseRequest::Watch(std::function<void()> OnRequest) {
  auto window = std::make_unique<TMessageWindow>([OnRequest = std::move(OnRequest)] {
    if (pending.exchange(false)) OnRequest();
  });
  target.store(window->Handle());
  if (pending.load()) PostMessageA(window->Handle(), WM_CLOSE, 0, 0);
  return window;
}
