#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "component.h"
#include "form_layout.h"

class QAction;
class QMenu;
class QWidget;

// A row of a popup menu. Main thread only; owned by its menu.
class TMenuItem : public TObject {
public:
  const std::string& Name() const { return FName; }
  const std::string& Caption() const { return FCaption; }
  bool IsLine() const { return FCaption == "-"; }

  // Fired on the main thread when the row is clicked or chosen by its access letter; an exception
  // that escapes it is shown in the error box.
  TNotifyEvent OnClick;

private:
  friend class TPopupMenu;
  TMenuItem(const TMenuItemLayout& Layout, QMenu& Menu);

  std::string FName;
  std::string FCaption;
  QAction* FAction;  // owned by the toolkit's menu
};

// A popup menu made from its rows' layout. Main thread only; owned by its window.
class TPopupMenu {
public:
  TPopupMenu(const char* Name, std::span<const TMenuItemLayout> Items, QWidget* Parent);
  ~TPopupMenu();
  TPopupMenu(const TPopupMenu&) = delete;
  TPopupMenu& operator=(const TPopupMenu&) = delete;

  const std::string& Name() const { return FName; }
  const std::vector<std::unique_ptr<TMenuItem>>& Items() const { return FItems; }
  // The row of that name; null when there is none.
  TMenuItem* Item(const std::string& Name) const;

  // Opens the menu at the mouse position.
  void PopupAtMouse();

  // The toolkit's menu, for the toolkit's own code and the tests.
  QMenu* Menu() const { return FMenu.get(); }

private:
  std::string FName;
  std::unique_ptr<QMenu> FMenu;
  std::vector<std::unique_ptr<TMenuItem>> FItems;
};
