#pragma once

#include <memory>

#include "command_service.h"
#include "form.h"

class TImage;
class TMenuItem;
class TLoopNotifier;
class TPopupMenu;
class TScreenOn;
class TServiceNotice;

// The program's only window: borderless, maximized, the built-in picture over its whole client area,
// a right-click menu and Esc to end. It holds the command service, started in FormCreate and stopped
// in FormDestroy. Main thread only.
class TfmIndex : public TForm, public TCommandService {
public:
  TfmIndex();
  ~TfmIndex() override;

  // The components of the layout, owned by the window.
  TImage* imgMain = nullptr;
  TPopupMenu* mnuPopup = nullptr;
  TMenuItem* nuiLine09234 = nullptr;
  TMenuItem* nuiExit = nullptr;
  TMenuItem* nuiMini = nullptr;
  TMenuItem* nuiRefresh = nullptr;
  TMenuItem* nuiLogView = nullptr;
  TMenuItem* nuiLine2342 = nullptr;

protected:
  void KeyPress(char& Key) override;

private:
  void FormCreate();
  void FormDestroy();
  void KeepScreenOn();
  void FormKeyPress(char& Key);
  void nuiMiniClick();
  void nuiExitClick();

  // Watches the close requests posted from other threads and from signal handlers.
  std::unique_ptr<TLoopNotifier> FCloseRequests;
  // Tells a service manager that the command port listens, pings its watchdog from this thread's
  // loop, and tells it of the end; made in FormCreate once the server listens, freed first in
  // FormDestroy.
  std::unique_ptr<TServiceNotice> FServiceNotice;
  // Keeps the screen lit while the window shows: made in FormCreate, freed last in FormDestroy.
  std::unique_ptr<TScreenOn> FScreenOn;
};

// The main window, while it exists.
extern TfmIndex* fmIndex;
