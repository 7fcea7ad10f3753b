#include "event_log.h"

#include <windows.h>

#include "quelt_events.h"
#include "wide_string.h"

namespace {

struct TEventShape {
  WORD Type;
  DWORD Id;
};

TEventShape ShapeOf(TDiagnosticKind Kind) {
  switch (Kind) {
    case TDiagnosticKind::End: return {EVENTLOG_ERROR_TYPE, QUELT_EVENT_END};
    case TDiagnosticKind::Refused: return {EVENTLOG_WARNING_TYPE, QUELT_EVENT_REFUSED};
    case TDiagnosticKind::NotStarted: return {EVENTLOG_WARNING_TYPE, QUELT_EVENT_NOT_STARTED};
    case TDiagnosticKind::Notice: break;
  }
  return {EVENTLOG_INFORMATION_TYPE, QUELT_EVENT_NOTICE};
}

}  // namespace

void ReportToEventLog(TDiagnosticKind Kind, const std::string& Line) {
  // Opened once and kept for the process's life: a line may come from any thread until the very
  // end, and the system closes the handle with the process.
  static const HANDLE source = RegisterEventSourceW(nullptr, L"quelt");
  if (source == nullptr) return;
  const std::wstring text = WideFromAnsi(Line);
  const wchar_t* strings[] = {text.c_str()};
  const TEventShape shape = ShapeOf(Kind);
  ReportEventW(source, shape.Type, 0, shape.Id, nullptr, 1, 0, strings, nullptr);
}
