#include "menu.h"

#include <stdexcept>

#include "application.h"
#include "wide_string.h"

namespace {

// Command identifiers start at 1: 0 is what TrackPopupMenu and WM_COMMAND use for no choice.
constexpr UINT FirstCommand = 1;

}  // namespace

TPopupMenu::TPopupMenu(const char* Name, std::span<const TMenuItemLayout> Items, HWND Owner)
    : FName(Name), FOwner(Owner), FMenu(CreatePopupMenu()) {
  if (FMenu == nullptr) throw std::runtime_error("CreatePopupMenu failed");
  UINT command = FirstCommand;
  for (const TMenuItemLayout& layout : Items) {
    FItems.push_back(std::unique_ptr<TMenuItem>(new TMenuItem(layout, command++)));
    const TMenuItem& item = *FItems.back();
    const BOOL appended = item.IsLine()
                              ? AppendMenuW(FMenu, MF_SEPARATOR, item.Command(), nullptr)
                              : AppendMenuW(FMenu, MF_STRING, item.Command(), WideFromUtf8(item.Caption()).c_str());
    if (!appended) {
      DestroyMenu(FMenu);
      throw std::runtime_error("AppendMenuW failed");
    }
  }
}

TPopupMenu::~TPopupMenu() { DestroyMenu(FMenu); }

TMenuItem* TPopupMenu::Item(const std::string& Name) const {
  for (const auto& item : FItems)
    if (item->Name() == Name) return item.get();
  return nullptr;
}

void TPopupMenu::PopupAtMouse() {
  POINT mouse{};
  GetCursorPos(&mouse);
  // A menu of a window that is not in the foreground does not close when the user clicks
  // elsewhere, and the message after it makes the next one open without a stray click.
  SetForegroundWindow(FOwner);
  TrackPopupMenu(FMenu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, mouse.x, mouse.y, 0, FOwner, nullptr);
  PostMessageW(FOwner, WM_NULL, 0, 0);
}

bool TPopupMenu::Click(UINT Command) {
  if (Command < FirstCommand || Command - FirstCommand >= FItems.size()) return false;
  TMenuItem* item = FItems[Command - FirstCommand].get();
  if (item->OnClick) RunGuarded([item] { item->OnClick(item); });
  return true;
}
