#pragma once

#include <memory>
#include <string>

#include "form_layout.h"

class QWidget;
class TFormWidget;
class TImage;
class TMenuItem;
class TPopupMenu;

// A window made from its stored layout: without border or caption, black where its picture does
// not cover it, the picture over the whole client area and the picture's right-click menu. Closing
// it by any route (a close request of the window manager or of another client, or Close) asks the
// application to terminate: the window is destroyed later, by the end of the program, never merely
// hidden. Main thread only.
class TForm {
public:
  explicit TForm(const TFormLayout& Layout);
  virtual ~TForm();
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  // The window's close operation.
  void Close();

  // The layout's picture and its menu, owned by the window.
  TImage* Image() const { return FImage; }
  TPopupMenu* PopupMenu() const { return FPopupMenu.get(); }
  // A row of the popup menu by its name; null when there is none.
  TMenuItem* MenuItem(const std::string& Name) const;

  // The toolkit's window, for the application object and the tests.
  QWidget* Widget() const;

protected:
  // A character typed while the window has the keyboard focus; it may be changed by reference.
  virtual void KeyPress(char& Key);

private:
  friend class TFormWidget;

  std::unique_ptr<TFormWidget> FWidget;
  TImage* FImage = nullptr;  // a child of the widget
  std::unique_ptr<TPopupMenu> FPopupMenu;
};
