#include "form.h"

#include "menu.h"

TMenuItem* TForm::MenuItem(const std::string& Name) const { return PopupMenu()->Item(Name); }

void TForm::KeyPress(char&) {}
