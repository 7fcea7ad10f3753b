#pragma once

// A peer's bytes played to a TLineScanner as a connection shows them to ReceiveLine, without a
// socket, so that the scanner's unit tests and its fuzz target read lines from byte strings.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base_socket.h"
#include "line_scanner.h"

class TScriptedConnection {
public:
  // What the peer sends in one go. A peek shows at most the rest of the piece it begins in, as a
  // reader quicker than its peer sees it; a peek that waits for all sees across pieces. After a
  // piece with TimeOut the peer is silent for longer than the receive time-out: a peek that waits
  // sees nothing past it, and the first plain peek there shows nothing at all.
  struct TPiece {
    std::string Bytes;
    bool TimeOut = false;
  };

  // What one line's read gave and took.
  struct TLine {
    std::string Text;
    bool ReachedBound = false;
    bool TimedOut = false;                // a peek found the peer silent and ended the line
    std::string Taken;                    // the bytes taken from the connection, delimiter included
    std::vector<std::size_t> Receives;    // the count of each receive, in order
  };

  explicit TScriptedConnection(const std::vector<TPiece>& Pieces);

  // Reads one line with a scanner of its own, carrying out its steps here as ReceiveLine does on a
  // socket. Throws std::logic_error when the scanner breaks its side: a step of no bytes or of
  // more than Chunk, or a receive of bytes that its last peek did not show.
  TLine ReadLine(std::string_view Delimiter, std::size_t Bound = TBaseSocket::MaxLineLength,
                 std::size_t Chunk = TLineScanner::ChunkLength);

  // What no line has taken yet.
  std::string Left() const { return FBytes.substr(FPosition); }
  bool AtEnd() const { return FPosition == FBytes.size(); }

private:
  // How far a peek from the position may see: to the end of the piece, or to the next silence.
  std::size_t PieceEnd() const;
  std::size_t SilenceEnd() const;

  std::string FBytes;
  std::vector<std::size_t> FPieceEnds;  // ascending
  std::vector<std::size_t> FSilences;   // where a time-out is still to pass, ascending
  std::size_t FPosition = 0;
};
