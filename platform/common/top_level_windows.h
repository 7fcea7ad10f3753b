#pragma once

#include <cstdint>

// Other programs' top-level windows on the X display named by DISPLAY, found and asked to close.
// Any thread may call at any time, several at once. A call uses the connection of the calling
// thread's TWindowSession (window_session.h), or opens its own for the one call where the thread has
// none; either way no call waits on the server past the session's time limit. No display, one that
// cannot be reached or that does not answer in time finds nothing and posts nothing. An X error on
// the way (a window that vanished mid-query) only makes that window count as not found; neither an
// error nor a lost connection ends the process.
using HWND = unsigned long;  // the X window id; 0 is no window
using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;

inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr WPARAM SC_CLOSE = 0xF060;

// The first top-level window, top-most first in stacking order (for a window manager's frame, the
// client inside it), whose WM_CLASS instance or class name equals ClassName byte for byte and whose
// _NET_WM_NAME or WM_NAME equals WindowName byte for byte. A null text matches any window.
// 0 when none matches.
HWND FindWindowA(const char* ClassName, const char* WindowName);

// WM_SYSCOMMAND with SC_CLOSE asks the window to close and does not wait: WM_DELETE_WINDOW when the
// window lists it in WM_PROTOCOLS, otherwise _NET_CLOSE_WINDOW to the window manager. A client is
// never killed. True when the request is on its way: it leaves with the session's next request that
// waits for an answer, at the latest as the session ends. Every other message is not supported and
// is false.
bool PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
