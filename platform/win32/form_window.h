#pragma once

#include <memory>
#include <type_traits>

#include <windows.h>

#include "form.h"

class TImage;
class TPopupMenu;

// A form in plain Win32: a WS_POPUP window (no caption bar or frame) whose window class and caption
// are the layout's name and caption, with the executable's icon MAINICON. Shown, it covers its
// whole monitor rather than the layout's bounds. The logon's end is allowed, and WM_ENDSESSION
// calls std::exit(0). Main thread only.
struct TForm::TState {
  TState(TForm& Owner, const TFormLayout& Layout);
  ~TState();
  TState(const TState&) = delete;
  TState& operator=(const TState&) = delete;

  // The system's window, for the application object and the tests.
  HWND Handle() const { return FWindow.get(); }

  // Shows the window over the whole monitor it is on, with this show command. TApplication::Run.
  void Show(int ShowCommand);

  // Closing the main window asks the application to terminate; any other is hidden.
  void Close();

  TImage* Image() const { return FImage.get(); }
  TPopupMenu* PopupMenu() const { return FPopupMenu.get(); }

private:
  // The messages of the window come here while the state lives. They are handled with the window
  // passed in, since the first ones come while the window is being made.
  static LRESULT CALLBACK WindowProcedure(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
  LRESULT HandleMessage(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
  void CoverMonitor(HWND Window);
  void Paint(HWND Window);
  void TypedCharacter(wchar_t Character);

  struct TBrushDeleter {
    void operator()(HBRUSH Brush) const;
  };
  // Detaches the window from its state before destroying it, so that the messages of its
  // destruction go only to the system's default procedure.
  struct TWindowDeleter {
    void operator()(HWND Window) const;
  };

  TForm& FForm;
  // In order of making; destroyed in reverse, the menu before the window that receives its choices.
  std::unique_ptr<TImage> FImage;
  std::unique_ptr<std::remove_pointer_t<HBRUSH>, TBrushDeleter> FBackground;
  std::unique_ptr<std::remove_pointer_t<HWND>, TWindowDeleter> FWindow;
  std::unique_ptr<TPopupMenu> FPopupMenu;
};
