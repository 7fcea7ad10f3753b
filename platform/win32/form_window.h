#pragma once

#include <memory>
#include <string>
#include <type_traits>

#include <windows.h>

#include "form_layout.h"

class TImage;
class TMenuItem;
class TPopupMenu;

// A window made from its stored layout: a WS_POPUP window (no caption bar or frame) whose window
// class and caption are the layout's name and caption, black where its picture does not cover it,
// the picture over the whole client area, the picture's right-click menu, and the executable's icon
// MAINICON. Shown, it covers its whole monitor rather than the layout's bounds. Main thread only.
//
// Closing the main window by any route (WM_CLOSE from any thread or process, the close command of
// its taskbar entry, Close) asks the application to terminate: the window is destroyed later, by the
// end of the program, never merely hidden. When the logon ends the window allows it, and at
// WM_ENDSESSION it calls std::exit(0) from inside the message loop: the program entry registers an
// exit handler (std::atexit) that runs the orderly end, since the loop never returns there.
class TForm {
public:
  explicit TForm(const TFormLayout& Layout);
  virtual ~TForm();
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  // The window's close operation: for the application's main window, a request to terminate;
  // any other window is hidden.
  void Close();

  // The layout's picture and its menu, owned by the window.
  TImage* Image() const { return FImage.get(); }
  TPopupMenu* PopupMenu() const { return FPopupMenu.get(); }
  // A row of the popup menu by its name; null when there is none.
  TMenuItem* MenuItem(const std::string& Name) const;

  // The system's window, for the application object and the tests.
  HWND Handle() const { return FWindow.get(); }

  // Shows the window over the whole monitor it is on, with this show command. TApplication::Run.
  void Show(int ShowCommand);

protected:
  // A character typed while the window has the keyboard focus (each byte of it in the ANSI code
  // page, Esc as 27); it may be changed by reference.
  virtual void KeyPress(char& Key);

private:
  // The messages of the window come here while the object lives. They are handled with the window
  // passed in, since the first ones come while the window is being made.
  static LRESULT CALLBACK WindowProcedure(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
  LRESULT HandleMessage(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
  void CoverMonitor(HWND Window);
  void Paint(HWND Window);
  void TypedCharacter(wchar_t Character);

  struct TBrushDeleter {
    void operator()(HBRUSH Brush) const;
  };
  // Detaches the window from its object before destroying it, so that the messages of its
  // destruction go only to the system's default procedure.
  struct TWindowDeleter {
    void operator()(HWND Window) const;
  };

  // In order of making; destroyed in reverse, the menu before the window that receives its choices.
  std::unique_ptr<TImage> FImage;
  std::unique_ptr<std::remove_pointer_t<HBRUSH>, TBrushDeleter> FBackground;
  std::unique_ptr<std::remove_pointer_t<HWND>, TWindowDeleter> FWindow;
  std::unique_ptr<TPopupMenu> FPopupMenu;
};
