#include "umain.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

#include "application.h"
#include "background_picture.h"
#include "close_request.h"
#include "executable_path.h"
#include "image.h"
// The generated layout code names its parameter after the window, which shadows the global.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#include "ui_fmindex.h"
#pragma GCC diagnostic pop

TfmIndex* fmIndex = nullptr;

TfmIndex::TfmIndex() : FLayout(std::make_unique<Ui::fmIndex>()) {
  FLayout->setupUi(this);
  imgMain = FLayout->imgMain;
  mnuPopup = FLayout->mnuPopup;
  nuiLine09234 = FLayout->nuiLine09234;
  nuiExit = FLayout->nuiExit;
  nuiMini = FLayout->nuiMini;
  nuiRefresh = FLayout->nuiRefresh;
  nuiLogView = FLayout->nuiLogView;
  nuiLine2342 = FLayout->nuiLine2342;

  imgMain->SetPicture(BackgroundPicture::Take());
  connect(imgMain, &QWidget::customContextMenuRequested, this, [this] { mnuPopup->popup(QCursor::pos()); });
  connect(nuiMini, &QAction::triggered, this, [this] { Application->Guarded([this] { nuiMiniClick(); }); });
  connect(nuiExit, &QAction::triggered, this, [this] { Application->Guarded([this] { nuiExitClick(); }); });
  // The view-log and refresh rows have no handler: clicking them does nothing.

  TCloseRequest::Create();
  FCloseRequests = std::make_unique<QSocketNotifier>(TCloseRequest::ReadFd(), QSocketNotifier::Read);
  connect(FCloseRequests.get(), &QSocketNotifier::activated, this, [this] {
    if (TCloseRequest::Drain()) Close();
  });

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
  ResDir = AppDir + "res/";
  StartCommandServer();
}

void TfmIndex::FormDestroy() {
  StopServing();
  ClosePlayers();
  if (Server) Server->Close();
  Server.reset();
  BinMap.reset();
  ExtMap.reset();
}

void TfmIndex::KeyPress(char& Key) { FormKeyPress(Key); }

void TfmIndex::FormKeyPress(char& Key) {
  if (Key == 27) Close();
}

void TfmIndex::nuiMiniClick() { Application->Minimize(); }

void TfmIndex::nuiExitClick() { Close(); }
