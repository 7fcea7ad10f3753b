// The program entry: starts the units in order, lets one instance per session run the main window's
// message loop, and ends in order. Every end takes one road: the main window's destruction handler
// ends the command service (no further line, the players asked to close, the server and the tables
// freed), then the units stop in reverse order (the run log's stop line, the sockets, the toolkit).
// Esc, the menu, a close request and the ending signals end the loop and take it from main(); the
// end of the session ends the process inside the window system's loop with exit(), and the exit
// handler takes the same road. An end cut short (a signal's deadline passed, a toolkit that cannot
// go on) still sends the stop line and exits with 1, as does an end the command server's failure
// caused.

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "application.h"
#include "close_request.h"
#include "diagnostics.h"
#include "end_at_once.h"
#include "exception_report.h"
#include "fmindex_layout.h"
#include "instance_lock.h"
#include "picture_resource.h"
#include "umain.h"
#include "unit_table.h"
#include "usockets.h"
#include "usender.h"

namespace {

TUnitTable* units = nullptr;
bool loopRunning = false;
// Held until the process ends: never freed, so that the system releases it only then, also when the
// process is killed.
const TInstanceLock* instanceLock = nullptr;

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
  instanceLock = new TInstanceLock("quelt_20131111");
  if (instanceLock->Outcome() != TInstanceLock::TOutcome::HeldElsewhere) {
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
      Diagnose(TDiagnosticKind::End, std::string(e.what()) + "; no window can be shown, ending");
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
