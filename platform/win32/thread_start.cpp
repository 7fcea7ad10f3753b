#include "thread_start.h"

#include <windows.h>

namespace {

using TSetThreadDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// Null before Windows 10, where threads have no names.
TSetThreadDescription SetDescription() {
  static const TSetThreadDescription call = [] {
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    return kernel == nullptr ? nullptr
                             : reinterpret_cast<TSetThreadDescription>(
                                   reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
  }();
  return call;
}

}  // namespace

std::thread StartThread(const std::string& Name, std::function<void()> Body) {
  // Named by the thread itself before its body runs: the C++ thread's handle is the threads
  // library's, not the system's.
  return std::thread([Name, Body = std::move(Body)] {
    if (const TSetThreadDescription describe = SetDescription()) {
      // Thread names are plain ASCII here; each byte widens to its own character. A name that the
      // system does not take only leaves the thread unnamed.
      const std::wstring wide(Name.begin(), Name.end());
      (void)describe(GetCurrentThread(), wide.c_str());
    }
    Body();
  });
}
