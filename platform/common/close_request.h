#pragma once

#include <functional>
#include <memory>

#include "message_window.h"

// The stand-in for posting WM_CLOSE to the main window. A request is one byte written to a pipe that
// lives as long as the process, so posting never touches a window (which may be being destroyed or
// gone) and is safe from any thread and from a signal handler. The main window watches ReadFd().
class TCloseRequest {
public:
  // Makes the pipe. Main thread, before any thread can post. Idempotent.
  static void Create();

  // Posts a close request. Any thread, async-signal-safe; does nothing before Create.
  static void Post();

  // Routes SIGTERM, SIGINT and SIGHUP to Post, so they start the same close path. SIGPIPE is ignored
  // so that a send to a peer that has gone fails instead of ending the process.
  //
  // The first of those signals also starts the end's deadline. An orderly end takes well under a
  // second, but a display that has stopped answering can hold the main thread in the toolkit for
  // good, and a signal must end the program all the same. Should the process still run
  // EndDeadlineMs after that signal (measured from it, whatever comes after), the process ends
  // at once (EndAtOnce, so with the last words). Once the end is under way, later signals of the
  // three ask for nothing new and are ignored, so a storm of them costs the end nothing. Main
  // thread, once, before other threads start.
  static void InstallSignalHandlers();

  // How long after the first signal an end may take before it is cut short.
  static constexpr int EndDeadlineMs = 4000;

  // Runs OnRequest on the calling thread, inside its message loop, for the requests posted since
  // the last run, for as long as the returned window lives. Main thread, after Create.
  static std::unique_ptr<TMessageWindow> Watch(std::function<void()> OnRequest);

  // The read end, non-blocking; -1 before Create.
  static int ReadFd();

  // Reads all pending requests; true when there was at least one. Main thread.
  static bool Drain();
};
