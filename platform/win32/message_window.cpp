#include "notifier_window.h"

#include <mutex>
#include <system_error>

namespace {

constexpr UINT SocketNotification = WM_APP + 1;
constexpr char ClassName[] = "quelt_message_window";

}  // namespace

struct TLoopNotifier::TState {
  static LRESULT CALLBACK ClassProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);

  std::function<void()> Handler;
  SOCKET Socket = INVALID_SOCKET;
  HWND Handle = nullptr;
};

TLoopNotifier::TLoopNotifier(std::function<void()> Handler) : FState(std::make_unique<TState>()) {
  FState->Handler = std::move(Handler);
  static std::once_flag registered;
  std::call_once(registered, [] {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &TState::ClassProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = ClassName;
    RegisterClassA(&windowClass);
  });
  FState->Handle = CreateWindowExA(0, ClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (FState->Handle == nullptr)
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateWindowExA");
  // Messages of the creation itself reach the default procedure; ours start here.
  SetWindowLongPtrA(FState->Handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(FState.get()));
}

TLoopNotifier::~TLoopNotifier() {
  WatchReadable(INVALID_SOCKET);
  SetWindowLongPtrA(FState->Handle, GWLP_USERDATA, 0);
  DestroyWindow(FState->Handle);
}

int TLoopNotifier::WatchReadable(SOCKET Socket) {
  if (FState->Socket != INVALID_SOCKET) WSAAsyncSelect(FState->Socket, FState->Handle, 0, 0);
  FState->Socket = Socket;
  if (Socket == INVALID_SOCKET) return 0;
  return WSAAsyncSelect(Socket, FState->Handle, SocketNotification, FD_READ) == 0 ? 0 : -1;
}

SOCKET TLoopNotifier::Watched() const { return FState->Socket; }

HWND NotifierWindow(const TLoopNotifier& Notifier) { return Notifier.State().Handle; }

LRESULT CALLBACK TLoopNotifier::TState::ClassProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
  auto* self = reinterpret_cast<TState*>(GetWindowLongPtrA(Window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcA(Window, Message, WParam, LParam);
  // A notification still queued for a socket that is no longer watched is not this window's any more.
  const bool forUs = Message == SocketNotification ? static_cast<SOCKET>(WParam) == self->Socket
                                                   : Message == WM_CLOSE || Message >= WM_APP;
  if (!forUs) return Message == SocketNotification ? 0 : DefWindowProcA(Window, Message, WParam, LParam);
  // The handler may free this notifier: it runs from a copy, and nothing of the window is touched
  // after it.
  const std::function<void()> handler = self->Handler;
  CountNotifierRun();
  if (handler) handler();
  return 0;
}
