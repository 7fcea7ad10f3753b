// The program entry: starts the units in order, lets one instance per session run the main window's
// message loop, and ends in order.
//
// The end, whichever way it comes, takes one road:
//   1. the main window's destruction handler ends the command service: connections carry out no
//      further line, the players are asked to close, the command server is closed and freed (its
//      connections cut and their handlers waited for), the tables are freed; then the window goes;
//   2. the units stop in reverse order: the run log sends its stop line and goes (no thread can log
//      any more), the sockets' last clean-up, and last the toolkit's application.
// Esc, the menu's exit row, a close request from another client and SIGTERM, SIGINT or SIGHUP end
// the message loop and take this road from main(). The end of the session (the loss of the display;
// on Windows, WM_ENDSESSION at the end of the logon) ends the process from inside the window
// system's loop with exit(): the exit handler below takes the same road, but leaves the window
// itself to the process's end, since its display or its session is gone. A signal's end
// that a display which stopped answering holds beyond its deadline is cut short: the stop line is
// still sent, and the process exits with 1 (TCloseRequest, EndAtOnce). A toolkit that cannot start,
// or cannot go on, is cut short the same way. An end that the command server's failure caused
// exits with 1 too, in order.

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "application.h"
#include "close_request.h"
#include "diagnostics.h"
#include "end_at_once.h"
#include "exception_report.h"
#include "fmindex_layout.h"
#include "named_mutex.h"
#include "picture_resource.h"
#include "umain.h"
#include "unit_table.h"
#include "usockets.h"
#include "usender.h"

namespace {

TUnitTable* units = nullptr;
bool loopRunning = false;

// The end at the end of the session, from exit() inside the message loop: an orderly one.
void EndWithTheSession() {
  if (!loopRunning) return;
  loopRunning = false;
  try {
    if (fmIndex != nullptr) fmIndex->StopCommandService();
    units->StopAll();
  } catch (...) {
    ReportException(std::current_exception());
  }
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace

// The program takes no arguments: its command line is not read, also not by the toolkit.
int main() {
  // An end that cannot wait for the orderly road still tells the log listener that this run is over.
  SetLastWords(USenderStopAtOnce);
  TCloseRequest::Create();
  TCloseRequest::InstallSignalHandlers();

  TUnitTable table({
      {"platform", [] { Application = new TApplication(); },
       [] {
         delete Application;
         Application = nullptr;
       }},
      {"USockets", USocketsStart, USocketsStop},
      {"USender", USenderStart, USenderStop},
      {"UMain", nullptr, nullptr},
  });
  units = &table;
  try {
    table.StartAll();
  } catch (...) {
    ReportException(std::current_exception());
    return 1;
  }

  int exitCode = 0;
  // Held until the process ends; the kernel releases it even when the process is killed.
  const HANDLE instanceMutex = CreateMutexA(nullptr, false, "quelt_20131111");
  if (WaitForSingleObject(instanceMutex, 0) != WAIT_TIMEOUT) {
    try {
      StartDecodingPicture(fmIndexLayout.Picture);
      Application->Initialize();
      Application->CreateForm<TfmIndex>();
      loopRunning = true;
      std::atexit(EndWithTheSession);
      Application->Run();
      loopRunning = false;
      // An end that the command server's failure caused is a failure: a service manager that
      // restarts failed programs brings quelt back, say once the port is free again.
      if (fmIndex != nullptr && fmIndex->ServerFailed()) exitCode = 1;
      Application->DestroyForms();
    } catch (const EDisplayError& e) {
      Diagnose(std::string(e.what()) + "; no window can be shown, ending");
      exitCode = 1;
    }
  }

  try {
    table.StopAll();
  } catch (...) {
    ReportException(std::current_exception());
    exitCode = 1;
  }
  return exitCode;
}
