#include "process_threads.h"

#include <cstdint>
#include <stdexcept>

#include <windows.h>

#include <tlhelp32.h>

namespace {

using TGetThreadDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);

// The system's thread names, Windows 10 and later. Without them no thread could be found by its
// name, and a test that waits for named threads to go would pass for nothing: that throws.
TGetThreadDescription GetDescription() {
  const HMODULE kernel = GetModuleHandleA("kernel32.dll");
  const auto call = kernel == nullptr ? nullptr
                                      : reinterpret_cast<TGetThreadDescription>(
                                            reinterpret_cast<void*>(GetProcAddress(kernel, "GetThreadDescription")));
  if (call == nullptr) throw std::runtime_error("this system keeps no thread names (GetThreadDescription)");
  return call;
}

std::string NameOf(DWORD ThreadId, TGetThreadDescription Describe) {
  const HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, ThreadId);
  if (thread == nullptr) return std::string();  // ended since the snapshot
  std::string name;
  PWSTR wide = nullptr;
  if (SUCCEEDED(Describe(thread, &wide)) && wide != nullptr) {
    for (const wchar_t* c = wide; *c != L'\0'; ++c) name += static_cast<char>(*c);
    LocalFree(wide);
  }
  CloseHandle(thread);
  return name;
}

}  // namespace

std::vector<int> ThreadsNamed(const std::string& Name) {
  const TGetThreadDescription describe = GetDescription();
  std::vector<int> threads;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateToolhelp32Snapshot failed");
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    // The names are cut as the POSIX system cuts them, so that the tests ask for the same names.
    if (entry.th32OwnerProcessID == self && NameOf(entry.th32ThreadID, describe).substr(0, 15) == Name)
      threads.push_back(static_cast<int>(entry.th32ThreadID));
  }
  CloseHandle(snapshot);
  return threads;
}

int CurrentThreadId() { return static_cast<int>(GetCurrentThreadId()); }

std::chrono::nanoseconds ProcessCpuTime() {
  FILETIME created, ended, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
  const auto ticks = [](const FILETIME& Time) {
    return (static_cast<std::uint64_t>(Time.dwHighDateTime) << 32) | Time.dwLowDateTime;
  };
  // FILETIME counts in units of 100 ns.
  return std::chrono::nanoseconds(static_cast<std::int64_t>((ticks(kernel) + ticks(user)) * 100));
}
