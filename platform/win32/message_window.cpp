#include "message_window.h"

#include <mutex>
#include <system_error>

#include "poll_message_loop.h"

namespace {

constexpr UINT SocketNotification = WM_APP + 1;
constexpr char ClassName[] = "quelt_message_window";

}  // namespace

TMessageWindow::TMessageWindow(std::function<void()> WndProc) : FWndProc(std::move(WndProc)) {
  static std::once_flag registered;
  std::call_once(registered, [] {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &ClassProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = ClassName;
    RegisterClassA(&windowClass);
  });
  FHandle = CreateWindowExA(0, ClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (FHandle == nullptr) throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateWindowExA");
  // Messages of the creation itself reach the default procedure; ours start here.
  SetWindowLongPtrA(FHandle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

TMessageWindow::~TMessageWindow() {
  AsyncSelectRead(INVALID_SOCKET);
  SetWindowLongPtrA(FHandle, GWLP_USERDATA, 0);
  DestroyWindow(FHandle);
}

int TMessageWindow::AsyncSelectRead(SOCKET Socket) {
  if (FSocket != INVALID_SOCKET) WSAAsyncSelect(FSocket, FHandle, 0, 0);
  FSocket = Socket;
  if (Socket == INVALID_SOCKET) return 0;
  return WSAAsyncSelect(Socket, FHandle, SocketNotification, FD_READ) == 0 ? 0 : -1;
}

LRESULT CALLBACK TMessageWindow::ClassProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  auto* self = reinterpret_cast<TMessageWindow*>(GetWindowLongPtrA(Window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcA(Window, Message, WParam, LParam);
  // A notification still queued for a socket that is no longer watched is not this window's any more.
  const bool forUs = Message == SocketNotification ? static_cast<SOCKET>(WParam) == self->FSocket
                                                   : Message == WM_CLOSE || Message >= WM_APP;
  if (!forUs) return Message == SocketNotification ? 0 : DefWindowProcA(Window, Message, WParam, LParam);
  // The procedure may free this window: it runs from a copy, and nothing of the window is touched
  // after it.
  const std::function<void()> procedure = self->FWndProc;
  TPollMessageLoop::CountRun();
  if (procedure) procedure();
  return 0;
}
