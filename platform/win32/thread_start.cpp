#include "thread_start.h"

#include <future>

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
  // Named by the thread itself before its body runs (the C++ thread's handle is the threads
  // library's, not the system's); the caller waits for that, so that the thread shows under its
  // name from the moment this returns, as it does on POSIX.
  std::promise<void> named;
  std::future<void> namedDone = named.get_future();
  // The promise goes with the thread, so nothing the caller frees is touched once it has been told.
  std::thread thread([Name, named = std::move(named), Body = std::move(Body)]() mutable {
    if (const TSetThreadDescription describe = SetDescription()) {
      // Thread names are plain ASCII here; each byte widens to its own character. A name that the
      // system does not take only leaves the thread unnamed.
      const std::wstring wide(Name.begin(), Name.end());
      (void)describe(GetCurrentThread(), wide.c_str());
    }
    named.set_value();
    Body();
  });
  namedDone.wait();
  return thread;
}
