#pragma once

#include <memory>
#include <string>

#include "form_layout.h"

class TImage;
class TMenuItem;
class TPopupMenu;

// A window made from its stored layout: without border or caption, its class and caption the
// layout's, black where its picture does not cover it, the picture over the whole client area and
// the picture's right-click menu. Main thread only.
//
// Closing the application's main window by any route (the window system's close, a close request
// of another program, Close) asks the application to terminate: the window is destroyed later, by
// the end of the program. Any other window closed is hidden. Where the system tells the window
// that the session ends, the window lets it end and calls std::exit(0) from inside the message
// loop: the program entry's exit handler (std::atexit) runs the orderly end there.
class TForm {
public:
  explicit TForm(const TFormLayout& Layout);
  virtual ~TForm();
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  // The window's close operation.
  void Close();

  // The layout's picture and its menu, owned by the window.
  TImage* Image() const;
  TPopupMenu* PopupMenu() const;
  // A row of the popup menu by its name; null when there is none.
  TMenuItem* MenuItem(const std::string& Name) const;

  // The system's window behind the form, for that system's own code and tests (its private header
  // defines it).
  struct TState;
  TState& State() const { return *FState; }

protected:
  // A character typed while the window has the keyboard focus, as a byte of the system's narrow
  // character set (Esc is 27); it may be changed by reference.
  virtual void KeyPress(char& Key);

private:
  std::unique_ptr<TState> FState;
};
