// A test's hands inside a wine prefix: finds or closes a top-level window by its Win32 class and
// caption, as another Windows program would (from Linux, wine's X11 windows show neither the
// class nor always the caption).
//   window_probe find CLASS TITLE             prints "class=… title=… pid=…", exit 0; 1 when none
//   window_probe close CLASS TITLE            posts WM_CLOSE to it
//   window_probe syscommand-close CLASS TITLE posts WM_SYSCOMMAND SC_CLOSE to it
//   window_probe end-session CLASS TITLE      sends it what the system sends at the end of the
//                                             logon: WM_QUERYENDSESSION, then WM_ENDSESSION (TRUE)
//   window_probe desktop - -                  exit 0 when a top-level window can be made
// "-" stands for no class or no title.

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: window_probe find|close|syscommand-close|end-session|desktop CLASS|- TITLE|-\n");
    return 2;
  }
  const std::string action = argv[1];
  if (action == "desktop") {
    const HWND made = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (made == nullptr) return 1;
    DestroyWindow(made);
    return 0;
  }
  const auto given = [](const char* Text) { return std::strcmp(Text, "-") == 0 ? nullptr : Text; };
  const HWND window = FindWindowA(given(argv[2]), given(argv[3]));
  if (window == nullptr) {
    std::printf("none\n");
    return 1;
  }
  if (action == "find") {
    char className[256] = "";
    char title[256] = "";
    GetClassNameA(window, className, sizeof className);
    GetWindowTextA(window, title, sizeof title);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    std::printf("class=%s title=%s pid=%lu\n", className, title, static_cast<unsigned long>(pid));
    return 0;
  }
  if (action == "close") return PostMessageA(window, WM_CLOSE, 0, 0) ? 0 : 3;
  if (action == "syscommand-close") return PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0) ? 0 : 3;
  if (action == "end-session") {
    // Sent, as the system sends them; a program that ends while it handles the second one ends
    // the wait as well, so the limit only guards against a program that hangs.
    DWORD_PTR allowed = FALSE;
    const UINT flags = SMTO_ABORTIFHUNG;
    if (!SendMessageTimeoutA(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, flags, 10000, &allowed)) return 3;
    if (allowed == FALSE) return 4;
    SendMessageTimeoutA(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, flags, 10000, nullptr);
    return 0;
  }
  std::fprintf(stderr, "window_probe: unknown action %s\n", argv[1]);
  return 2;
}
