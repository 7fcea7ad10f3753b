#include "scripted_connection.h"

#include <algorithm>
#include <stdexcept>

TScriptedConnection::TScriptedConnection(const std::vector<TPiece>& Pieces) {
  for (const TPiece& piece : Pieces) {
    FBytes += piece.Bytes;
    FPieceEnds.push_back(FBytes.size());
    if (piece.TimeOut) FSilences.push_back(FBytes.size());
  }
}

std::size_t TScriptedConnection::PieceEnd() const {
  const auto end = std::upper_bound(FPieceEnds.begin(), FPieceEnds.end(), FPosition);
  return end == FPieceEnds.end() ? FBytes.size() : *end;
}

std::size_t TScriptedConnection::SilenceEnd() const {
  const auto silence = std::lower_bound(FSilences.begin(), FSilences.end(), FPosition);
  return silence == FSilences.end() ? FBytes.size() : *silence;
}

TScriptedConnection::TLine TScriptedConnection::ReadLine(std::string_view Delimiter, std::size_t Bound,
                                                         std::size_t Chunk) {
  TLineScanner scanner(Delimiter, Bound, Chunk);
  TLine line;
  std::size_t shown = 0;  // what the last peek showed, from the position on
  for (TLineScanner::TStep step; (step = scanner.Step()).Action != TLineScanner::TAction::Done;) {
    if (step.Count == 0 || step.Count > Chunk) throw std::logic_error("a step of " + std::to_string(step.Count) + " bytes");
    if (step.Action == TLineScanner::TAction::Receive) {
      if (step.Count > shown) throw std::logic_error("a receive of bytes that no peek showed");
      const std::string bytes = FBytes.substr(FPosition, step.Count);
      FPosition += step.Count;
      shown = 0;
      line.Taken += bytes;
      line.Receives.push_back(step.Count);
      scanner.Received(bytes);
      continue;
    }
    std::size_t end = std::min(FPosition + step.Count, SilenceEnd());
    if (step.Action == TLineScanner::TAction::Peek) {
      end = std::min(end, PieceEnd());
      if (end == FPosition && end < FBytes.size()) {
        // The receive time-out passes; the peer sends again after it.
        FSilences.erase(std::find(FSilences.begin(), FSilences.end(), FPosition));
        line.TimedOut = true;
      }
    }
    shown = end - FPosition;
    scanner.Peeked(std::string_view(FBytes).substr(FPosition, shown));
  }
  line.ReachedBound = scanner.ReachedBound();
  line.Text = scanner.TakeLine();
  return line;
}
