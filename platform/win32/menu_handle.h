#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include <windows.h>

#include "component.h"
#include "form_layout.h"

// A row of a popup menu. Main thread only; owned by its menu.
class TMenuItem : public TObject {
public:
  const std::string& Name() const { return FName; }
  const std::string& Caption() const { return FCaption; }
  bool IsLine() const { return FCaption == "-"; }
  // The row's command identifier in its menu: what WM_COMMAND carries when the row is chosen.
  UINT Command() const { return FCommand; }

  // Fired on the main thread when the row is clicked or chosen by its access letter; an exception
  // that escapes it is shown in the error box.
  TNotifyEvent OnClick;

private:
  friend class TPopupMenu;
  TMenuItem(const TMenuItemLayout& Layout, UINT Command) : FName(Layout.Name), FCaption(Layout.Caption), FCommand(Command) {}

  std::string FName;
  std::string FCaption;  // UTF-8, as the layout holds it
  UINT FCommand;
};

// A popup menu made from its rows' layout: the captions shown as written (UTF-16 for the system, the
// '&' access letters kept, none added), the "-" rows as separators. A chosen row comes back as
// WM_COMMAND to the owner window, whose window procedure hands it to Click. Main thread only; owned
// by its window, which outlives it.
class TPopupMenu {
public:
  TPopupMenu(const char* Name, std::span<const TMenuItemLayout> Items, HWND Owner);
  ~TPopupMenu();
  TPopupMenu(const TPopupMenu&) = delete;
  TPopupMenu& operator=(const TPopupMenu&) = delete;

  const std::string& Name() const { return FName; }
  const std::vector<std::unique_ptr<TMenuItem>>& Items() const { return FItems; }
  // The row of that name; null when there is none.
  TMenuItem* Item(const std::string& Name) const;

  // Opens the menu at the mouse position and returns when it closes; the chosen row, if any,
  // follows as a posted WM_COMMAND.
  void PopupAtMouse();

  // Fires OnClick of the row with this command identifier, when it has a handler. False when the
  // identifier is none of this menu's rows.
  bool Click(UINT Command);

  // The system's menu, for the window procedure and the tests.
  HMENU Menu() const { return FMenu; }

private:
  std::string FName;
  HWND FOwner;
  HMENU FMenu;
  std::vector<std::unique_ptr<TMenuItem>> FItems;
};
