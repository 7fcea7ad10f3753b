#pragma once

#include <chrono>
#include <functional>
#include <memory>

class TLoopNotifier;

// A request to close the main window (the design's WM_CLOSE posted to it) from any thread: posting
// never touches a window, which may be being destroyed or gone. The watch runs the close path on the
// main thread; requests that come before it runs are served by one run, and a request posted before
// the watch exists waits for it.
class TCloseRequest {
public:
  // Makes what posting needs (on Linux a pipe that lives as long as the process). Main thread,
  // before any thread can post. Idempotent.
  static void Create();

  // Posts a close request. Any thread; on Linux also a signal handler.
  static void Post();

  // Routes the system's requests to end to Post, so that they start the same close path: SIGTERM,
  // SIGINT and SIGHUP on Linux (where SIGPIPE is ignored, so that a send to a peer that has gone
  // fails instead of ending the process); the console's control events on Windows (Ctrl+C,
  // Ctrl+Break, the console's close, the logoff and the shutdown, where the program has a console).
  // The first of them starts the end's deadline: should the process still run EndDeadlineMs after
  // it, whatever comes after, it ends at once (EndAtOnce, so with the last words). A display that
  // has stopped answering can hold the main thread for good, and a request to end must end the
  // program all the same. Main thread, once, before other threads start.
  static void InstallSignalHandlers();

  // How long after the first request to end an end may take before it is cut short.
  static constexpr int EndDeadlineMs = 4000;

  // Runs OnRequest on the calling thread, inside its message loop, for the requests posted since
  // the last run, for as long as the returned notifier lives. Main thread, after Create, once.
  static std::unique_ptr<TLoopNotifier> Watch(std::function<void()> OnRequest);

private:
  // What every system shares (common/close_request.cpp). All but the last are async-signal-safe.
  // Takes the pending request: true once for the requests marked since the last take.
  static bool TakePending();
  // Whether a request is pending, leaving it so.
  static bool IsPending();
  // True for the first request to end only, which starts the deadline.
  static bool BeginEnd();
  // Sleeps until EndDeadlineMs after Begun, then ends at once, naming Cause as what the deadline
  // counts from. A process that ends in order never returns from the sleep.
  [[noreturn]] static void EndAtTheDeadline(std::chrono::steady_clock::time_point Begun, const char* Cause);

  // The system's (close_request.cpp in its folder): wakes the watch, which then takes the pending
  // request. Any thread.
  static void WakeWatch();
};
