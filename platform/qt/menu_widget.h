#pragma once

#include <QAction>
#include <QMenu>

#include "menu.h"

// A row on the toolkit: its action, which the menu owns.
struct TMenuItem::TState {
  QAction* Action;
};

// A popup menu on the toolkit: its menu, a child of the window's widget.
struct TPopupMenu::TState {
  explicit TState(QWidget* Parent) : Menu(Parent) {}
  QMenu Menu;
};
