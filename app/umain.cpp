#include "umain.h"

#include "application.h"
#include "close_request.h"
#include "diagnostics.h"
#include "executable_path.h"
#include "fmindex_layout.h"
#include "loop_notifier.h"
#include "menu.h"
#include "path_names.h"
#include "screen_on.h"
#include "service_notify.h"
#include "usender.h"

TfmIndex* fmIndex = nullptr;

TfmIndex::TfmIndex() : TForm(fmIndexLayout) {
  imgMain = Image();
  mnuPopup = PopupMenu();
  nuiLine09234 = MenuItem("nuiLine09234");
  nuiExit = MenuItem("nuiExit");
  nuiMini = MenuItem("nuiMini");
  nuiRefresh = MenuItem("nuiRefresh");
  nuiLogView = MenuItem("nuiLogView");
  nuiLine2342 = MenuItem("nuiLine2342");
  nuiMini->OnClick = [this](TObject*) { nuiMiniClick(); };
  nuiExit->OnClick = [this](TObject*) { nuiExitClick(); };
  // The view-log and refresh rows have no handler: clicking them does nothing.

  TCloseRequest::Create();
  FCloseRequests = TCloseRequest::Watch([this] { Close(); });

  fmIndex = this;
  Application->Guarded([this] { FormCreate(); });
}

TfmIndex::~TfmIndex() {
  FCloseRequests.reset();
  Application->Guarded([this] { FormDestroy(); });
  fmIndex = nullptr;
}

void TfmIndex::FormCreate() {
  AppDir = ExecutableFolder();
  LoadLaunchTables();
  ResDir = AppDir + "res" + PathDelim;
  KeepScreenOn();
  StartCommandServer();
  if (Server && Server->Listening()) FServiceNotice = std::make_unique<TServiceNotice>();
}

void TfmIndex::FormDestroy() {
  FServiceNotice.reset();
  StopCommandService();
  FScreenOn.reset();
}

// Before the command server opens, so that the run log's line follows the tables and comes before
// any command's.
void TfmIndex::KeepScreenOn() {
  FScreenOn = std::make_unique<TScreenOn>();
  const std::string means = MeansText(*FScreenOn);
  LogLine("screen-on=" + means);
  Diagnose(TDiagnosticKind::Notice, FScreenOn->Means().empty() ? "nothing keeps the screen on" : "the screen is kept on by " + means);
}

void TfmIndex::KeyPress(char& Key) { FormKeyPress(Key); }

void TfmIndex::FormKeyPress(char& Key) {
  if (Key == 27) Close();
}

void TfmIndex::nuiMiniClick() { Application->Minimize(); }

void TfmIndex::nuiExitClick() { Close(); }
