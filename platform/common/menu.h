#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "component.h"
#include "form.h"
#include "form_layout.h"

// A row of a popup menu. Main thread only; owned by its menu, which makes it.
class TMenuItem : public TObject {
public:
  ~TMenuItem() override;

  const std::string& Name() const { return FName; }
  const std::string& Caption() const { return FCaption; }  // UTF-8, as the layout holds it
  bool IsLine() const { return FCaption == "-"; }

  // Fired on the main thread when the row is clicked or chosen by its access letter; an exception
  // that escapes it is shown in the error box.
  TNotifyEvent OnClick;

  // The system's row behind it, for that system's own code and tests (its private header defines it).
  struct TState;
  TState& State() const { return *FState; }

private:
  friend class TPopupMenu;
  TMenuItem(const TMenuItemLayout& Layout, std::unique_ptr<TState> State);

  std::string FName;
  std::string FCaption;
  std::unique_ptr<TState> FState;
};

// A popup menu made from its rows' layout: the captions shown as written (the '&' access letters
// kept, none added), the "-" rows as separators. Main thread only; owned by its window, which
// outlives it.
class TPopupMenu {
public:
  // Owner is the state of the window whose menu this is, or null for a menu of no window.
  TPopupMenu(const char* Name, std::span<const TMenuItemLayout> Items, TForm::TState* Owner);
  ~TPopupMenu();
  TPopupMenu(const TPopupMenu&) = delete;
  TPopupMenu& operator=(const TPopupMenu&) = delete;

  const std::string& Name() const { return FName; }
  const std::vector<std::unique_ptr<TMenuItem>>& Items() const { return FItems; }
  // The row of that name; null when there is none.
  TMenuItem* Item(const std::string& Name) const;

  // Opens the menu at the mouse position; a chosen row's OnClick follows from the message loop.
  void PopupAtMouse();

  // The system's menu behind it, for that system's own code and tests (its private header defines it).
  struct TState;
  TState& State() const { return *FState; }

private:
  std::string FName;
  std::unique_ptr<TState> FState;
  // Destroyed before the menu that holds them.
  std::vector<std::unique_ptr<TMenuItem>> FItems;
};
