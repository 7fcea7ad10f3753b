#include "menu.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

#include "application.h"

TMenuItem::TMenuItem(const TMenuItemLayout& Layout, QMenu& Menu)
    : FName(Layout.Name), FCaption(Layout.Caption), FAction(new QAction(&Menu)) {
  FAction->setObjectName(QString::fromUtf8(Layout.Name));
  if (IsLine()) FAction->setSeparator(true);
  else FAction->setText(QString::fromUtf8(Layout.Caption));
  QObject::connect(FAction, &QAction::triggered, FAction, [this] {
    if (!OnClick) return;
    if (Application != nullptr) Application->Guarded([this] { OnClick(this); });
    else OnClick(this);
  });
  Menu.addAction(FAction);
}

TPopupMenu::TPopupMenu(const char* Name, std::span<const TMenuItemLayout> Items, QWidget* Parent)
    : FName(Name), FMenu(std::make_unique<QMenu>(Parent)) {
  FMenu->setObjectName(QString::fromUtf8(Name));
  for (const TMenuItemLayout& item : Items) FItems.push_back(std::unique_ptr<TMenuItem>(new TMenuItem(item, *FMenu)));
}

// The rows go first: their actions belong to the menu.
TPopupMenu::~TPopupMenu() { FItems.clear(); }

TMenuItem* TPopupMenu::Item(const std::string& Name) const {
  for (const auto& item : FItems)
    if (item->Name() == Name) return item.get();
  return nullptr;
}

void TPopupMenu::PopupAtMouse() { FMenu->popup(QCursor::pos()); }
