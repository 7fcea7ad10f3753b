#include "menu.h"

#include <QCursor>

#include "application.h"
#include "form_widget.h"
#include "menu_widget.h"

TMenuItem::TMenuItem(const TMenuItemLayout& Layout, std::unique_ptr<TState> State)
    : FName(Layout.Name), FCaption(Layout.Caption), FState(std::move(State)) {
  QAction& action = *FState->Action;
  action.setObjectName(QString::fromUtf8(Layout.Name));
  if (IsLine()) action.setSeparator(true);
  else action.setText(QString::fromUtf8(Layout.Caption));
  QObject::connect(&action, &QAction::triggered, &action, [this] {
    if (!OnClick) return;
    if (Application != nullptr) Application->Guarded([this] { OnClick(this); });
    else OnClick(this);
  });
}

TMenuItem::~TMenuItem() = default;

TPopupMenu::TPopupMenu(const char* Name, std::span<const TMenuItemLayout> Items, TForm::TState* Owner)
    : FName(Name), FState(std::make_unique<TState>(Owner != nullptr ? &Owner->Window : nullptr)) {
  QMenu& menu = FState->Menu;
  menu.setObjectName(QString::fromUtf8(Name));
  for (const TMenuItemLayout& item : Items) {
    auto* action = new QAction(&menu);
    FItems.push_back(std::unique_ptr<TMenuItem>(new TMenuItem(item, std::unique_ptr<TMenuItem::TState>(new TMenuItem::TState{action}))));
    menu.addAction(action);
  }
}

TPopupMenu::~TPopupMenu() = default;

void TPopupMenu::PopupAtMouse() { FState->Menu.popup(QCursor::pos()); }
