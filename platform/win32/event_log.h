#pragma once

#include <string>

// What an operator's line tells; the event log shows it as the event's type.
enum class TDiagnosticKind { End, Refused, NotStarted, Notice };

// Writes Line (bytes in the system ANSI code page) to the Application event log under the source
// "quelt": an End as an error, a Refused or NotStarted as a warning, a Notice as information, each
// kind with an event id of its own (1 to 4, the message table of quelt.exe). Where the installer
// has not registered the source, the system still keeps the event, without the message text's
// file. Never fails the caller. Any thread.
void ReportToEventLog(TDiagnosticKind Kind, const std::string& Line);
