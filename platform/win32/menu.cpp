#include "menu.h"

#include <stdexcept>

#include "form_window.h"
#include "menu_handle.h"
#include "run_guarded.h"
#include "wide_string.h"

namespace {

// Command identifiers start at 1: 0 is what TrackPopupMenu and WM_COMMAND use for no choice.
constexpr UINT FirstCommand = 1;

}  // namespace

TMenuItem::TMenuItem(const TMenuItemLayout& Layout, std::unique_ptr<TState> State)
    : FName(Layout.Name), FCaption(Layout.Caption), FState(std::move(State)) {}

TMenuItem::~TMenuItem() = default;

TPopupMenu::TState::TState(TPopupMenu& Owner, HWND OwnerWindow) : Menu(Owner), Window(OwnerWindow), Handle(CreatePopupMenu()) {
  if (Handle == nullptr) throw std::runtime_error("CreatePopupMenu failed");
}

TPopupMenu::TState::~TState() { DestroyMenu(Handle); }

bool TPopupMenu::TState::Click(UINT Command) {
  if (Command < FirstCommand || Command - FirstCommand >= Menu.FItems.size()) return false;
  TMenuItem* item = Menu.FItems[Command - FirstCommand].get();
  if (item->OnClick) RunGuarded([item] { item->OnClick(item); });
  return true;
}

TPopupMenu::TPopupMenu(const char* Name, std::span<const TMenuItemLayout> Items, TForm::TState* Owner)
    : FName(Name), FState(std::make_unique<TState>(*this, Owner != nullptr ? Owner->Handle() : nullptr)) {
  UINT command = FirstCommand;
  for (const TMenuItemLayout& layout : Items) {
    auto row = std::unique_ptr<TMenuItem::TState>(new TMenuItem::TState{command++});
    FItems.push_back(std::unique_ptr<TMenuItem>(new TMenuItem(layout, std::move(row))));
    const TMenuItem& item = *FItems.back();
    const UINT id = item.State().Command;
    const BOOL appended = item.IsLine() ? AppendMenuW(FState->Handle, MF_SEPARATOR, id, nullptr)
                                        : AppendMenuW(FState->Handle, MF_STRING, id, WideFromUtf8(item.Caption()).c_str());
    if (!appended) throw std::runtime_error("AppendMenuW failed");
  }
}

TPopupMenu::~TPopupMenu() = default;

void TPopupMenu::PopupAtMouse() {
  POINT mouse{};
  GetCursorPos(&mouse);
  // A menu of a window that is not in the foreground does not close when the user clicks
  // elsewhere, and the message after it makes the next one open without a stray click.
  SetForegroundWindow(FState->Window);
  TrackPopupMenu(FState->Handle, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, mouse.x, mouse.y, 0, FState->Window,
                 nullptr);
  PostMessageW(FState->Window, WM_NULL, 0, 0);
}
