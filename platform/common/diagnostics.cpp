#include "diagnostics.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "diagnostic_sink.h"
#include "line_rate_limit.h"

namespace {

constexpr int KindCount = 4;

const char* KindWord(TDiagnosticKind Kind) {
  switch (Kind) {
    case TDiagnosticKind::End: return "end";
    case TDiagnosticKind::Refused: return "refused";
    case TDiagnosticKind::NotStarted: return "not started";
    case TDiagnosticKind::Notice: return "notice";
  }
  return "";
}

// The rate limits of the kinds. Lines may still come from threads that run while the process
// exits, and the count is written at exit: made at the first use and never destroyed.
struct TDiagnostics {
  std::mutex Lock;
  TLineRateLimit Limits[KindCount] = {
      {DiagnosticBurst, std::chrono::seconds(1)},
      {DiagnosticBurst, std::chrono::seconds(1)},
      {DiagnosticBurst, std::chrono::seconds(1)},
      {DiagnosticBurst, std::chrono::seconds(1)},
  };
  bool CountAtExit = false;
};

TDiagnostics& Diagnostics() {
  static TDiagnostics& diagnostics = *new TDiagnostics;
  return diagnostics;
}

void WriteDropped(TDiagnosticKind Kind, std::uint64_t Dropped) {
  WriteDiagnosticLine(Kind, std::to_string(Dropped) + " \"" + KindWord(Kind) + "\" lines were dropped (at most " +
                                std::to_string(DiagnosticBurst) + " of one kind a second)");
}

// What was dropped since the last line of each kind: a flood that ends leaves no line after it
// that would tell its count.
void WriteDroppedAtExit() {
  for (int kind = 0; kind < KindCount; ++kind) {
    std::uint64_t dropped = 0;
    {
      const std::lock_guard lock(Diagnostics().Lock);
      dropped = Diagnostics().Limits[kind].TakeDropped();
    }
    if (dropped > 0) WriteDropped(static_cast<TDiagnosticKind>(kind), dropped);
  }
}

// The length of the valid UTF-8 character that begins Bytes (not empty), or 0 when none does:
// no overlong form, no surrogate, nothing above U+10FFFF.
std::size_t CharacterLength(std::string_view Bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(Bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (Bytes.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if ((byte(i) & 0xC0) != 0x80) return 0;
  return length;
}

// Appends OperatorText of Bytes to Out for as long as Out stays within Limit bytes; returns how
// many bytes of Bytes it took.
std::size_t AppendOperatorText(std::string& Out, std::string_view Bytes, std::size_t Limit) {
  static constexpr char Hex[] = "0123456789abcdef";
  std::size_t taken = 0;
  while (taken < Bytes.size()) {
    const std::string_view rest = Bytes.substr(taken);
    const std::size_t length = CharacterLength(rest);
    const auto lead = static_cast<unsigned char>(rest[0]);
    // C1 controls (U+0080 to U+009F) are valid UTF-8, and some terminals obey them.
    const bool control = (length == 1 && (lead < 0x20 || lead == 0x7F)) ||
                         (length == 2 && lead == 0xC2 && static_cast<unsigned char>(rest[1]) < 0xA0);
    if (length != 0 && !control) {
      if (Out.size() + length > Limit) break;
      Out.append(rest.substr(0, length));
      taken += length;
      continue;
    }
    // A control is escaped whole; of bytes that begin no character, one at a time.
    const std::size_t escaped = length == 0 ? 1 : length;
    if (Out.size() + 4 * escaped > Limit) break;
    for (std::size_t i = 0; i < escaped; ++i) {
      const auto value = static_cast<unsigned char>(rest[i]);
      Out += "\\x";
      Out += Hex[value >> 4];
      Out += Hex[value & 0xF];
    }
    taken += escaped;
  }
  return taken;
}

}  // namespace

std::string OperatorText(std::string_view Bytes) {
  std::string text;
  AppendOperatorText(text, Bytes, std::string::npos);
  return text;
}

std::string OperatorName(std::string_view Name) {
  std::string text;
  if (AppendOperatorText(text, Name, OperatorNameLimit) < Name.size())
    text += "...(" + std::to_string(Name.size()) + " bytes)";
  return text;
}

void Diagnose(TDiagnosticKind Kind, const std::string& Line) {
  TDiagnostics& diagnostics = Diagnostics();
  std::uint64_t dropped = 0;
  bool written = false;
  {
    const std::lock_guard lock(diagnostics.Lock);
    written = diagnostics.Limits[static_cast<int>(Kind)].Admit(TLineRateLimit::TClock::now(), dropped);
    if (!written && !diagnostics.CountAtExit) {
      diagnostics.CountAtExit = true;
      std::atexit(WriteDroppedAtExit);
    }
  }
  // Written outside the lock: a stderr that blocks (a full pipe) holds only its own writer.
  if (dropped > 0) WriteDropped(Kind, dropped);
  if (written) WriteDiagnosticLine(Kind, OperatorText(Line));
}
