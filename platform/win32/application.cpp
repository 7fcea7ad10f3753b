#include "application.h"

#include <string>

#include <windows.h>

#include "exception_report.h"
#include "form_window.h"
#include "run_guarded.h"
#include "wide_string.h"

// The thread's message queue is the system's: the application keeps nothing of its own.
struct TApplication::TState {};

namespace {

// The show command the program was started with, as far as the window takes it: started minimized
// and inactive, it starts so; any other start shows it. Read here rather than left to the system,
// whose substitution of the start's show command for a first ShowWindow depends on heuristics
// about which window is the main one.
int StartShowCommand() {
  STARTUPINFOW start{};
  start.cb = sizeof start;
  GetStartupInfoW(&start);
  if ((start.dwFlags & STARTF_USESHOWWINDOW) != 0 && start.wShowWindow == SW_SHOWMINNOACTIVE)
    return SW_SHOWMINNOACTIVE;
  return SW_SHOW;
}

std::string Message(const std::exception_ptr& Exception) {
  try {
    std::rethrow_exception(Exception);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

TApplication::TApplication() = default;

TApplication::~TApplication() { DestroyForms(); }

void TApplication::Initialize() {
  // The window covers the monitor in its real pixels: a program that does not say it scales itself
  // is drawn at 96 dpi and magnified by the system, the picture blurred.
  SetProcessDPIAware();
  // A hidden window of a system class is the cheapest proof that top-level windows can be made.
  HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, GetModuleHandleW(nullptr),
                               nullptr);
  if (probe == nullptr)
    throw EDisplayError("no window can be made (CreateWindowExW failed, error " + std::to_string(GetLastError()) + ")");
  DestroyWindow(probe);
}

void TApplication::Run() {
  if (FMainForm) FMainForm->State().Show(StartShowCommand());
  MSG message;
  // GetMessage returns 0 for the quit message and -1 when it fails; either ends the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void TApplication::DestroyForms() {
  if (FMainForm) ShowWindow(FMainForm->State().Handle(), SW_HIDE);
  FMainForm.reset();
}

// To its taskbar entry; activating the entry restores it over the whole monitor.
void TApplication::Minimize() {
  if (FMainForm) ShowWindow(FMainForm->State().Handle(), SW_MINIMIZE);
}

void TApplication::Terminate() { PostQuitMessage(0); }

void TApplication::ShowException(const std::exception_ptr& Exception) {
  ReportException(Exception);
  HWND owner = FMainForm ? FMainForm->State().Handle() : nullptr;
  MessageBoxW(owner, WideFromAnsi(Message(Exception)).c_str(), L"quelt", MB_OK | MB_ICONERROR);
}

void RunGuarded(const std::function<void()>& Handler) {
  try {
    if (Application != nullptr) Application->Guarded(Handler);
    else Handler();
  } catch (...) {
    ReportException(std::current_exception());
  }
}
