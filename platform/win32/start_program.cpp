#include "start_program.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

namespace {

// The shell may hand a start to its extensions, which need COM on the calling thread. Each thread
// that starts programs initialises it once and leaves it at its own end.
class TThreadCom {
public:
  TThreadCom() : FInitialized(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~TThreadCom() {
    if (FInitialized) CoUninitialize();
  }
  TThreadCom(const TThreadCom&) = delete;
  TThreadCom& operator=(const TThreadCom&) = delete;

private:
  bool FInitialized;
};

}  // namespace

// The shell's "OPEN" verb with SW_HIDE, as the design starts its players. Programs inherit no handle
// of ours that matters: every socket is made not inheritable.
bool StartProgram(const std::string& File, const char* Parameters, const std::string& Directory) {
  if (File.empty()) return false;
  thread_local const TThreadCom com;
  const HINSTANCE result = ::ShellExecuteA(nullptr, "OPEN", File.c_str(), Parameters,
                                           Directory.empty() ? nullptr : Directory.c_str(), SW_HIDE);
  // Values above 32 mean success; the value is no real instance handle.
  return reinterpret_cast<INT_PTR>(result) > 32;
}
