#pragma once

#include <windows.h>

#include "menu.h"

// A row in plain Win32: its command identifier in its menu, what WM_COMMAND carries when the row
// is chosen.
struct TMenuItem::TState {
  UINT Command;
};

// A popup menu in plain Win32: the captions in UTF-16 for the system. A chosen row comes back as
// WM_COMMAND to the owner window, whose window procedure hands it to Click; TPopupMenu's
// PopupAtMouse returns when the menu closes.
struct TPopupMenu::TState {
  TState(TPopupMenu& Owner, HWND OwnerWindow);
  ~TState();
  TState(const TState&) = delete;
  TState& operator=(const TState&) = delete;

  // Fires OnClick of the row with this command identifier, when it has a handler. False when the
  // identifier is none of this menu's rows.
  bool Click(UINT Command);

  TPopupMenu& Menu;
  HWND Window;  // the owner window, null for a menu of no window
  HMENU Handle;
};
