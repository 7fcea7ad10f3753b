#pragma once

#include <memory>

#include <QSocketNotifier>

#include "command_service.h"
#include "form.h"

namespace Ui {
class fmIndex;
}
class QAction;
class QMenu;
class TImage;

// The program's only window: borderless, maximized, the built-in picture over its whole client area,
// a right-click menu and Esc to end. It holds the command service, started in FormCreate and stopped
// in FormDestroy. Main thread only.
class TfmIndex : public TForm, public TCommandService {
public:
  TfmIndex();
  ~TfmIndex() override;

  TImage* imgMain = nullptr;
  QMenu* mnuPopup = nullptr;
  QAction* nuiLine09234 = nullptr;
  QAction* nuiExit = nullptr;
  QAction* nuiMini = nullptr;
  QAction* nuiRefresh = nullptr;
  QAction* nuiLogView = nullptr;
  QAction* nuiLine2342 = nullptr;

protected:
  void KeyPress(char& Key) override;

private:
  void FormCreate();
  void FormDestroy();
  void FormKeyPress(char& Key);
  void nuiMiniClick();
  void nuiExitClick();

  std::unique_ptr<Ui::fmIndex> FLayout;
  // Watches the close requests posted from other threads and from signal handlers.
  std::unique_ptr<QSocketNotifier> FCloseRequests;
};

// The main window, while it exists.
extern TfmIndex* fmIndex;
