#pragma once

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
  static void InstallSignalHandlers();

  // The read end, non-blocking; -1 before Create.
  static int ReadFd();

  // Reads all pending requests; true when there was at least one. Main thread.
  static bool Drain();
};
