#include "menu.h"

TMenuItem* TPopupMenu::Item(const std::string& Name) const {
  for (const auto& item : FItems)
    if (item->Name() == Name) return item.get();
  return nullptr;
}
