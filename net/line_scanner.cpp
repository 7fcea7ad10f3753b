#include "line_scanner.h"

#include <algorithm>

namespace {

bool EndsWith(std::string_view Text, std::string_view End) {
  return Text.size() >= End.size() && Text.substr(Text.size() - End.size()) == End;
}

// The length of the longest proper prefix of Delimiter that ends Text.
std::size_t DelimiterStartAtEnd(std::string_view Text, std::string_view Delimiter) {
  if (Delimiter.empty()) return 0;
  for (std::size_t k = std::min(Delimiter.size() - 1, Text.size()); k > 0; --k)
    if (EndsWith(Text, Delimiter.substr(0, k))) return k;
  return 0;
}

// The delimiter as given: a text that ends at its first NUL.
std::string_view TextOf(std::string_view Delimiter) { return Delimiter.substr(0, Delimiter.find('\0')); }

}  // namespace

TLineScanner::TLineScanner(std::string_view Delimiter, std::size_t Bound, std::size_t Chunk)
    : FDelimiter(TextOf(Delimiter)), FBound(Bound), FChunk(Chunk) {
  PeekMore();
}

void TLineScanner::PeekMore() {
  const std::size_t room = Room();
  if (room == 0 && FPending == 0) return Finish(false);
  // Room for a delimiter that begins at the bound; past the bound, only the rest of a split one.
  FStep = {TAction::Peek, room > 0 ? std::min(FChunk, room + FDelimiter.size()) : std::min(FChunk, FDelimiter.size() - FPending)};
}

void TLineScanner::Peeked(std::string_view Bytes) {
  if (FStep.Action == TAction::PeekAll) {
    const std::string_view rest = std::string_view(FDelimiter).substr(FStart);
    if (Bytes == rest) return Take(TTake::DelimiterRest, rest.size());
    --FStart;
    return TryStarts();
  }
  if (Bytes.empty()) return Finish(false);
  FChunkBytes.assign(Bytes);
  if (FPending == 0) return SearchChunk();
  FStart = FPending;
  TryStarts();
}

void TLineScanner::TryStarts() {
  const std::string_view delimiter(FDelimiter);
  const std::string_view chunk(FChunkBytes);
  for (; FStart > 0; --FStart) {
    if (!EndsWith(FLine, delimiter.substr(0, FStart))) continue;
    const std::string_view rest = delimiter.substr(FStart);
    const std::size_t compared = std::min(rest.size(), chunk.size());
    if (chunk.substr(0, compared) != rest.substr(0, compared)) continue;
    if (compared == rest.size()) return Take(TTake::DelimiterRest, rest.size());
    // The chunk holds only more of the delimiter; it is taken and the next peek decides.
    if (FTaken + chunk.size() <= FBound) return Take(TTake::DelimiterPart, chunk.size());
    // Taking this part of the delimiter would leave the line over the bound should the rest not
    // follow, so the rest is waited for and taken only as the whole delimiter. A rest longer than
    // a chunk is not waited for.
    if (rest.size() <= FChunk) {
      FStep = {TAction::PeekAll, rest.size()};
      return;
    }
  }
  FPending = 0;
  SearchChunk();
}

void TLineScanner::SearchChunk() {
  const std::size_t found = FDelimiter.empty() ? std::string_view::npos : std::string_view(FChunkBytes).find(FDelimiter);
  if (found != std::string_view::npos) {
    FFound = found;
    return Take(TTake::Delimiter, found + FDelimiter.size());
  }
  const std::size_t room = Room();
  if (room == 0) return Finish(false);  // only the rest of a split delimiter was looked for
  Take(TTake::Text, std::min(FChunkBytes.size(), room));
}

void TLineScanner::Take(TTake What, std::size_t Count) {
  FTake = What;
  FStep = {TAction::Receive, Count};
}

void TLineScanner::Received(std::string_view Bytes) {
  switch (FTake) {
    case TTake::DelimiterRest:
      FLine.erase(FLine.size() - FStart);
      return Finish(true);
    case TTake::Delimiter:
      FLine.append(Bytes.substr(0, FFound));
      return Finish(true);
    case TTake::DelimiterPart:
      FLine.append(Bytes);
      FTaken += Bytes.size();
      FPending = FStart + Bytes.size();
      break;
    case TTake::Text:
      FLine.append(Bytes);
      FTaken += Bytes.size();
      FPending = DelimiterStartAtEnd(FLine, FDelimiter);
      break;
  }
  PeekMore();
}

void TLineScanner::Finish(bool AtDelimiter) {
  FAtDelimiter = AtDelimiter;
  FStep = {TAction::Done, 0};
}
