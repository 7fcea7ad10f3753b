#pragma once

#include <functional>
#include <memory>

#include "message_window.h"

// Posting WM_CLOSE to the main thread from any thread: the request goes to a message-only window of
// the main thread (PostMessageA never waits and touches no memory of the target), whose procedure
// starts the main window's close path. A request posted before that window exists waits for it.
class TCloseRequest {
public:
  // Nothing to make on Windows; kept so that the entry reads the same on every system. Idempotent.
  static void Create();

  // Posts a close request. Any thread.
  static void Post();

  // Routes the console's control events (Ctrl+C, Ctrl+Break, the console's close, the logoff and
  // the shutdown, where the program has a console) to Post, so that they start the same close
  // path. The first of them also starts the end's deadline: should the process still run
  // EndDeadlineMs later, it ends at once (EndAtOnce, so with the last words). Main thread, once.
  static void InstallSignalHandlers();

  // How long after the first control event an end may take before it is cut short.
  static constexpr int EndDeadlineMs = 4000;

  // Runs OnRequest on the calling thread, inside its message loop, for the requests posted since
  // the last run, for as long as the returned window lives. Main thread, once.
  static std::unique_ptr<TMessageWindow> Watch(std::function<void()> OnRequest);
};
