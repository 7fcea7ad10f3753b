#include "form.h"

#include <cstdlib>

#include "application.h"
#include "built_in_picture.h"
#include "form_window.h"
#include "image.h"
#include "menu_handle.h"
#include "run_guarded.h"
#include "stretched_image.h"
#include "wide_string.h"

namespace {

COLORREF ColorRef(std::uint32_t Rgb) {
  return RGB((Rgb >> 16) & 0xFF, (Rgb >> 8) & 0xFF, Rgb & 0xFF);
}

// The icon MAINICON at a size the system uses; shared icons are the system's to free.
HICON MainIcon(HINSTANCE Instance, int WidthMetric, int HeightMetric) {
  return static_cast<HICON>(LoadImageW(Instance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(WidthMetric),
                                       GetSystemMetrics(HeightMetric), LR_SHARED));
}

// BeginPaint and EndPaint as a pair, also when painting throws.
class TPaintScope {
public:
  explicit TPaintScope(HWND Window) : FWindow(Window) { FDc = BeginPaint(Window, &FPaint); }
  ~TPaintScope() { EndPaint(FWindow, &FPaint); }
  TPaintScope(const TPaintScope&) = delete;
  TPaintScope& operator=(const TPaintScope&) = delete;

  HDC Dc() const { return FDc; }
  const RECT& Invalid() const { return FPaint.rcPaint; }

private:
  HWND FWindow;
  PAINTSTRUCT FPaint{};
  HDC FDc;
};

}  // namespace

void TForm::TState::TBrushDeleter::operator()(HBRUSH Brush) const { DeleteObject(Brush); }

void TForm::TState::TWindowDeleter::operator()(HWND Window) const {
  SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
  DestroyWindow(Window);
}

TForm::TState::TState(TForm& Owner, const TFormLayout& Layout)
    : FForm(Owner), FImage(std::make_unique<TImage>()), FBackground(CreateSolidBrush(ColorRef(Layout.Color))) {
  FImage->State().SetPicture(TakeDecodedPicture(Layout.Picture));

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  const std::wstring className = WideFromUtf8(Layout.ClassName);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  // A new size repaints all of the window: the whole picture is stretched anew.
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = WindowProcedure;
  windowClass.hInstance = instance;
  windowClass.hIcon = MainIcon(instance, SM_CXICON, SM_CYICON);
  windowClass.hIconSm = MainIcon(instance, SM_CXSMICON, SM_CYSMICON);
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.lpszClassName = className.c_str();
  // A second window of the same layout finds its class registered by the first.
  if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    throw EDisplayError("RegisterClassExW failed, error " + std::to_string(GetLastError()));

  // WS_SYSMENU and WS_MINIMIZEBOX draw nothing on a window without a caption bar; they give its
  // taskbar entry the Minimize and Close commands, and Alt+F4 its close.
  FWindow.reset(CreateWindowExW(0, className.c_str(), WideFromUtf8(Layout.Caption).c_str(),
                                WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX, Layout.Left, Layout.Top, Layout.ClientWidth,
                                Layout.ClientHeight, nullptr, nullptr, instance, this));
  if (!FWindow) throw EDisplayError("CreateWindowExW failed, error " + std::to_string(GetLastError()));
  FPopupMenu = std::make_unique<TPopupMenu>(Layout.PopupMenuName, Layout.PopupMenu, this);
}

TForm::TState::~TState() = default;

void TForm::TState::Close() {
  if (Application != nullptr && Application->MainForm() == &FForm) Application->Terminate();
  else ShowWindow(Handle(), SW_HIDE);
}

void TForm::TState::Show(int ShowCommand) {
  CoverMonitor(Handle());
  ShowWindow(Handle(), ShowCommand);
}

LRESULT CALLBACK TForm::TState::WindowProcedure(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  if (Message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(LParam);
    SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  auto* form = reinterpret_cast<TState*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
  if (form == nullptr) return DefWindowProcW(Window, Message, WParam, LParam);
  LRESULT result = 0;
  RunGuarded([&] { result = form->HandleMessage(Window, Message, WParam, LParam); });
  return result;
}

LRESULT TForm::TState::HandleMessage(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  switch (Message) {
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT paints every pixel
    case WM_PAINT:
      Paint(Window);
      return 0;
    case WM_CHAR:
      TypedCharacter(static_cast<wchar_t>(WParam));
      return 0;
    case WM_CONTEXTMENU:
      if (FPopupMenu) FPopupMenu->PopupAtMouse();
      return 0;
    case WM_COMMAND:
      // A menu's choice: no notification code and no control.
      if (HIWORD(WParam) == 0 && LParam == 0 && FPopupMenu && FPopupMenu->State().Click(LOWORD(WParam))) return 0;
      break;
    case WM_CLOSE:
      Close();
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // The system ends the process once this returns: the exit handler ends the program in order.
      if (WParam != FALSE) std::exit(0);
      return 0;
    case WM_DISPLAYCHANGE:
      if (!IsIconic(Window)) CoverMonitor(Window);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(Window, Message, WParam, LParam);
}

void TForm::TState::CoverMonitor(HWND Window) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromWindow(Window, MONITOR_DEFAULTTOPRIMARY), &monitor)) return;
  const RECT& area = monitor.rcMonitor;
  SetWindowPos(Window, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::TState::Paint(HWND Window) {
  const TPaintScope paint(Window);
  RECT client{};
  GetClientRect(Window, &client);
  if (!FImage->State().Paint(paint.Dc(), paint.Invalid(), client.right, client.bottom))
    FillRect(paint.Dc(), &paint.Invalid(), FBackground.get());
}

void TForm::TState::TypedCharacter(wchar_t Character) {
  // The program's characters are bytes of the ANSI code page; one that takes two bytes there
  // comes as two key presses, as it would to a window of that code page.
  char bytes[4];
  const int count = WideCharToMultiByte(CP_ACP, 0, &Character, 1, bytes, sizeof bytes, nullptr, nullptr);
  for (int i = 0; i < count; ++i) FForm.KeyPress(bytes[i]);
}

TForm::TForm(const TFormLayout& Layout) : FState(std::make_unique<TState>(*this, Layout)) {}

TForm::~TForm() = default;

void TForm::Close() { FState->Close(); }

TImage* TForm::Image() const { return FState->Image(); }

TPopupMenu* TForm::PopupMenu() const { return FState->PopupMenu(); }
