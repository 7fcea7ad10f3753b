#pragma once

#include <string>
#include <string_view>

// What an operator's line tells: the kind decides its weight where the system keeps one (an error
// or a warning), and each kind has its own rate limit.
enum class TDiagnosticKind {
  End,         // quelt ends: an error
  Refused,     // a name from the network was refused: a warning
  NotStarted,  // a player was not started: a warning
  Notice,      // information, nothing failed
};

// One line for the operator, only for conditions the run log does not show (an ordinary command
// says nothing): "quelt: " + Line on stderr (the journal, under systemd). Line may carry bytes
// from the network: every control byte and every byte that is no valid UTF-8 is written as \xNN,
// so that no line can end early, forge another or reach the terminal as a control. At most
// DiagnosticBurst lines of one kind are written a second; the lines dropped are counted, and the
// count is written before the next line of that kind that is written, and at exit. Each line leaves
// in one write, so lines of several threads never mix. Any thread.
void Diagnose(TDiagnosticKind Kind, const std::string& Line);

inline constexpr int DiagnosticBurst = 5;
// The longest part of an operator's line that OperatorName gives for one name, before its mark.
inline constexpr std::size_t OperatorNameLimit = 256;

// Bytes as an operator's line shows them: control bytes (C0, DEL, and the C1 controls in UTF-8)
// and bytes that are no valid UTF-8 as \xNN (two lower-case hex digits); all else as it is.
std::string OperatorText(std::string_view Bytes);

// A name from the network for an operator's line: OperatorText of it, cut to at most
// OperatorNameLimit bytes (never inside an escape or a character) and then marked with its whole
// length, "...(10240 bytes)", when it is longer.
std::string OperatorName(std::string_view Name);
