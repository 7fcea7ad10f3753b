#include "close_request.h"

#include <atomic>

#include "notifier_window.h"

namespace {

// The watch's window, which a request wakes by the design's WM_CLOSE (PostMessageA never waits and
// touches no memory of the target). The process's: posts may come from any thread while the process
// ends, so nothing here is freed.
std::atomic<HWND> target{nullptr};

}  // namespace

void TCloseRequest::Create() {}

void TCloseRequest::WakeWatch() {
  // A window that is gone already (the end has passed it) takes no message: the post fails.
  if (const HWND window = target.load()) PostMessageA(window, WM_CLOSE, 0, 0);
}

void TCloseRequest::InstallSignalHandlers() {
  // Runs on a thread that the system makes for the event. Returning ends the process at once for
  // the console's close, the logoff and the shutdown, so the handler gives the orderly end its time
  // first; a process that ends in order ends this thread with it.
  constexpr auto onControlEvent = [](DWORD) -> BOOL {
    Post();
    if (!BeginEnd()) return TRUE;
    EndAtTheDeadline(std::chrono::steady_clock::now(), "the console's request");
  };
  SetConsoleCtrlHandler(onControlEvent, TRUE);
}

std::unique_ptr<TLoopNotifier> TCloseRequest::Watch(std::function<void()> OnRequest) {
  auto window = std::make_unique<TLoopNotifier>([OnRequest = std::move(OnRequest)] {
    if (TakePending()) OnRequest();
  });
  target.store(NotifierWindow(*window));
  // A request marked before the window was known has woken no one.
  if (IsPending()) WakeWatch();
  return window;
}
