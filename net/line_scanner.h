#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

// The line scanning of ReceiveLine, apart from the socket so that it is tested and fuzzed on byte
// strings. Fed what a peek shows, it says the next step (peek, wait for a delimiter's rest, take
// bytes, stop); it never has a byte taken that no peek has shown, nor one beyond the delimiter.
// A NUL is a byte like any other in the line; the delimiter ends at its first NUL. A delimiter split
// over two peeks is recognised. A line longer than Bound is cut there and the rest stays in the
// connection as the next line; a delimiter begun before the bound is taken whole or not at all.
// One scanner reads one line, on its reader's thread: construct; until Step() says Done, carry out
// the step and report it with Peeked or Received; then AtDelimiter, ReachedBound and TakeLine.
class TLineScanner {
public:
  // The most bytes that ReceiveLine looks at, or takes, in one call.
  static constexpr std::size_t ChunkLength = 511;

  enum class TAction {
    Peek,     // look at up to Count bytes without taking them; report with Peeked
    PeekAll,  // the same, but wait until Count bytes have come, or the peer ends, or the time-out
    Receive,  // take Count bytes, all of which the last peek showed; report with Received
    Done,     // the line is over
  };
  struct TStep {
    TAction Action;
    std::size_t Count;  // 1 to Chunk, 0 with Done
  };

  // Delimiter ends at its first NUL. Bound and Chunk are at least 1; ReceiveLine gives
  // MaxLineLength and ChunkLength, tests and the fuzz target smaller ones as well.
  TLineScanner(std::string_view Delimiter, std::size_t Bound, std::size_t Chunk = ChunkLength);

  TStep Step() const { return FStep; }
  // After Peek or PeekAll: the bytes it showed, at most Count of them; none when it showed none
  // (the peer ended, the receive time-out passed, the call failed).
  void Peeked(std::string_view Bytes);
  // After Receive: the Count bytes as the receive left them in the reader's buffer. The line is
  // made of these, not of what the peek showed.
  void Received(std::string_view Bytes);

  // Once Done: whether the line ended at its delimiter, which was taken.
  bool AtDelimiter() const { return FAtDelimiter; }
  // Once Done: whether the line was cut at the bound, that is, Bound bytes were taken and no
  // delimiter.
  bool ReachedBound() const { return !FAtDelimiter && FTaken >= FBound; }
  // Once Done: hands the line over, without the delimiter; the scanner is spent.
  std::string TakeLine() { return std::move(FLine); }

private:
  // What the Receive step takes, and so what Received makes of the bytes.
  enum class TTake {
    Text,           // line text, up to the bound
    Delimiter,      // the text before a delimiter that the chunk holds whole, and the delimiter
    DelimiterPart,  // more of a split delimiter, which the next peek completes or not
    DelimiterRest,  // the rest of a split delimiter, whose start comes off the line again
  };

  std::size_t Room() const { return FTaken < FBound ? FBound - FTaken : 0; }
  // The step after bytes were taken: another peek, or the end at the bound.
  void PeekMore();
  // Tries the starts of the delimiter that the line may end with, from Start (longest first: it is
  // the earliest place where the delimiter can begin), against the chunk.
  void TryStarts();
  // Searches the chunk for a whole delimiter, else takes its text up to the bound.
  void SearchChunk();
  void Take(TTake What, std::size_t Count);
  void Finish(bool AtDelimiter);

  const std::string FDelimiter;
  const std::size_t FBound;
  const std::size_t FChunk;
  std::string FLine;
  std::size_t FTaken = 0;    // bytes of this line taken from the connection
  std::size_t FPending = 0;  // a proper prefix of the delimiter that ends the line, 0 if none
  std::string FChunkBytes;      // what the last Peek showed (the reader's buffer may be peeked into again)
  std::size_t FStart = 0;       // the length of the delimiter's start being tried
  std::size_t FFound = 0;       // where in the chunk a whole delimiter begins
  TTake FTake = TTake::Text;
  bool FAtDelimiter = false;
  TStep FStep{TAction::Done, 0};
};
