#include "line_scanner.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scripted_connection.h"

namespace {

using TPieces = std::vector<TScriptedConnection::TPiece>;
using TCounts = std::vector<std::size_t>;

constexpr std::size_t Bound = TBaseSocket::MaxLineLength;
constexpr std::size_t Chunk = TLineScanner::ChunkLength;

std::string Repeat(char Byte, std::size_t Count) { return std::string(Count, Byte); }

// The receives of a line that reaches the bound: full chunks, then Last bytes, then More.
TCounts BoundedChunks(std::size_t Last, TCounts More = {}) {
  TCounts counts(Bound / Chunk, Chunk);
  counts.push_back(Last);
  counts.insert(counts.end(), More.begin(), More.end());
  return counts;
}

// The pieces a peer sends, then the one line that a scanner reads from them and what it leaves.
struct TLineCase {
  const char* Name;
  TPieces Pieces;
  std::string Delimiter;
  std::string Line;
  std::string Left;
  TCounts Receives;
  bool Cut = false;       // the line stopped at the bound, without its delimiter
  bool TimedOut = false;  // the peer fell silent and so ended the line
  std::size_t LineBound = Bound;
  std::size_t LineChunk = Chunk;
};

void ExpectLines(const std::vector<TLineCase>& Cases) {
  for (const TLineCase& c : Cases) {
    SCOPED_TRACE(c.Name);
    TScriptedConnection connection(c.Pieces);
    const TScriptedConnection::TLine line = connection.ReadLine(c.Delimiter, c.LineBound, c.LineChunk);
    EXPECT_TRUE(line.Text == c.Line) << "a line of " << line.Text.size() << " bytes";
    EXPECT_EQ(line.ReachedBound, c.Cut);
    EXPECT_EQ(line.TimedOut, c.TimedOut);
    EXPECT_EQ(line.Receives, c.Receives);
    EXPECT_EQ(connection.Left(), c.Left);
  }
}

TEST(LineScanner, ReadsUpToTheDelimiterAndNeverBeyond) {
  ExpectLines({
      {"abc CR LF def leaves def", {{"abc\r\ndef"}}, "\r\n", "abc", "def", {5}},
      {"CR LF first takes just those two bytes", {{"\r\nxyz"}}, "\r\n", "", "xyz", {2}},
      {"the first of two delimiters", {{"a\r\nb\r\n"}}, "\r\n", "a", "b\r\n", {3}},
      {"the peer ends after abc", {{"abc"}}, "\r\n", "abc", "", {3}},
      {"nothing at all is an empty line", {}, "\r\n", "", "", {}},
      {"an empty delimiter is never found", {{"abc\r\ndef"}}, "", "abc\r\ndef", "", {8}},
      {"a delimiter ends at its NUL", {{"key;rest"}}, std::string(";\0x", 3), "key", "rest", {4}},
      {"another delimiter", {{"name=value;next"}}, ";", "name=value", "next", {11}},
      {"a line over a chunk is read in chunks", {{Repeat('x', 1000) + "\r\ntail"}}, "\r\n", Repeat('x', 1000), "tail",
       {511, 491}},
      {"a delimiter across the edge of a chunk", {{Repeat('x', 510) + "\r\ntail"}}, "\r\n", Repeat('x', 510), "tail",
       {511, 1}},
  });
}

TEST(LineScanner, ANulIsAByteOfTheLineLikeAnyOther) {
  ExpectLines({
      {"the search goes on past it", {{std::string("ab\0cd\r\nef", 9)}}, "\r\n", std::string("ab\0cd", 5), "ef", {7}},
      {"the next chunk adds to it", {{std::string("ab\0c", 4)}, {"de\r\nf"}}, "\r\n", std::string("ab\0cde", 6), "f", {4, 4}},
      {"a delimiter's start right after it", {{std::string("a\0\r", 3)}, {"\nb\r\n"}}, "\r\n", std::string("a\0", 2), "b\r\n",
       {3, 1}},
      {"a delimiter's start right before it is none", {{std::string("a\r\0x", 4)}, {"\nb\r\n"}}, "\r\n",
       std::string("a\r\0x\nb", 6), "", {4, 4}},
  });
}

TEST(LineScanner, RecognisesADelimiterSplitAcrossPeeks) {
  ExpectLines({
      {"CR, then LF def", {{"abc\r"}, {"\ndef"}}, "\r\n", "abc", "def", {4, 1}},
      {"CR alone, then LF", {{"\r"}, {"\n"}}, "\r\n", "", "", {1, 1}},
      {"CR not followed by LF stays in the line", {{"abc\r"}, {"xyz\r\nq"}}, "\r\n", "abc\rxyz", "q", {4, 5}},
      {"a longer delimiter over three peeks", {{"abc<E"}, {"N"}, {"D>rest"}}, "<END>", "abc", "rest", {5, 1, 2}},
      {"a delimiter whose start repeats", {{"xaa"}, {"ab!"}}, "aab", "xa", "!", {3, 2}},
      {"a delimiter that begins inside its own start", {{"xa"}, {"a"}, {"ab"}}, "aab", "xa", "", {2, 1, 2}},
  });
}

TEST(LineScanner, CutsALineAtTheBound) {
  const std::string x = Repeat('x', Bound - 1);
  ExpectLines({
      {"a line at the bound is returned whole", {{Repeat('y', Bound) + "\r\nnext"}}, "\r\n", Repeat('y', Bound), "next",
       BoundedChunks(18)},
      {"a line over the bound is cut there, the rest stays", {{Repeat('z', Bound + 5) + "\r\n"}}, "\r\n", Repeat('z', Bound),
       "zzzzz\r\n", BoundedChunks(16), true},
      {"a line of the bound's length whose peer ends is cut too", {{Repeat('w', Bound)}}, "\r\n", Repeat('w', Bound), "",
       BoundedChunks(16), true},
      {"a delimiter at the bound that a peek shows in part is left for the next line", {{Repeat('y', Bound)}, {"\r\nnext"}},
       "\r\n", Repeat('y', Bound), "\r\nnext", BoundedChunks(16), true},
      {"CR LF split right at the bound", {{x + "\r"}, {"\nafter"}}, "\r\n", x, "after", BoundedChunks(16, {1})},
      {"CR at the bound, then no LF: the line is cut", {{x + "\r"}, {"y\r\n"}}, "\r\n", x + "\r", "y\r\n", BoundedChunks(16),
       true},
  });
}

// A delimiter begun before the bound whose rest would pass it: the rest is waited for, across
// pieces, and taken whole or not at all.
TEST(LineScanner, ADelimiterBegunAtTheBoundIsTakenWholeOrNotAtAll) {
  const std::string x = Repeat('x', Bound - 1);
  ExpectLines({
      {"the delimiter completes over three pieces", {{x + "<"}, {"E"}, {"ND>rest"}}, "<END>", x, "rest",
       BoundedChunks(16, {4})},
      {"more of the delimiter, then something else", {{x + "<"}, {"E"}, {"X rest"}}, "<END>", x + "<", "EX rest",
       BoundedChunks(16), true},
      {"more of the delimiter, then the peer ends", {{x + "<"}, {"EN"}}, "<END>", x + "<", "EN", BoundedChunks(16), true},
      {"more of the delimiter, then a silence", {{x + "<"}, {"EN", true}, {"D>"}}, "<END>", x + "<", "END>",
       BoundedChunks(16), true},
      {"a silence at the bound", {{x + "<", true}, {"END>"}}, "<END>", x + "<", "END>", BoundedChunks(16), true, true},
  });
}

// The scanner's bound and chunk are its own: small ones show the same rules in a few bytes.
TEST(LineScanner, ABoundAndAChunkOfItsOwn) {
  ExpectLines({
      {"a bound of 4 in chunks of 3", {{"abcdef\r\n"}}, "\r\n", "abcd", "ef\r\n", {3, 1}, true, false, 4, 3},
      {"a delimiter that begins at a bound of 4", {{"abcd\r\n"}}, "\r\n", "abcd", "", {6}, false, false, 4, 6},
      {"the rest of a delimiter at the bound is waited for in chunks that hold it", {{"abc<"}, {"E"}, {"ND>x"}}, "<END>",
       "abc", "x", {4, 4}, false, false, 4, 4},
      {"a rest longer than a chunk is not waited for", {{"abc<"}, {"E"}, {"ND>x"}}, "<END>", "abc<", "END>x", {3, 1}, true,
       false, 4, 3},
      {"chunks of one byte", {{"ab\r\nc"}}, "\r\n", "ab", "c", {1, 1, 1, 1}, false, false, Bound, 1},
  });
}

TEST(LineScanner, ASilenceOfThePeerEndsTheLineWithWhatHasCome) {
  ExpectLines({
      {"a line without its delimiter", {{"OPEN talk", true}, {" more\r\n"}}, "\r\n", "OPEN talk", " more\r\n", {9}, false,
       true},
      {"before any byte, an empty line", {{"", true}, {"abc\r\n"}}, "\r\n", "", "abc\r\n", {}, false, true},
      {"between the parts of a delimiter, with the first part", {{"abc\r", true}, {"\ndef"}}, "\r\n", "abc\r", "\ndef", {4},
       false, true},
  });
}

TEST(LineScanner, LinesInARowTakeTheConnectionToItsEnd) {
  struct TCase {
    const char* Name;
    TPieces Pieces;
    std::vector<std::string> Lines;
  };
  const TCase cases[] = {
      {"a request", {{"GET / HTTP/1.1\r\nHost: x\r\n\r\n"}}, {"GET / HTTP/1.1", "Host: x", ""}},
      {"a silence parts a line in two", {{"GET /", true}, {" HTTP/1.1\r\n"}}, {"GET /", " HTTP/1.1"}},
      {"a flood is read in lines of the bound", {{Repeat('q', 3 * Bound)}}, {Repeat('q', Bound), Repeat('q', Bound), Repeat('q', Bound)}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TScriptedConnection connection(c.Pieces);
    std::vector<std::string> lines;
    while (!connection.AtEnd()) lines.push_back(connection.ReadLine("\r\n").Text);
    EXPECT_EQ(lines, c.Lines);
    EXPECT_EQ(connection.ReadLine("\r\n").Text, "") << "once the peer has ended";
  }
}

TEST(LineScanner, TheFirstPeekLeavesRoomForADelimiterThatBeginsAtTheBound) {
  struct TCase {
    const char* Name;
    std::string Delimiter;
    std::size_t LineBound;
    std::size_t LineChunk;
    std::size_t Count;
  };
  const TCase cases[] = {
      {"a chunk, where the bound is far", "\r\n", Bound, Chunk, Chunk},
      {"the bound and the delimiter", "\r\n", 5, Chunk, 7},
      {"the bound alone for an empty delimiter", "", 5, Chunk, 5},
      {"the delimiter up to its NUL", std::string("ab\0cd", 5), 3, Chunk, 5},
      {"never more than a chunk", "\r\n", 5, 4, 4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TLineScanner scanner(c.Delimiter, c.LineBound, c.LineChunk);
    EXPECT_EQ(scanner.Step().Action, TLineScanner::TAction::Peek);
    EXPECT_EQ(scanner.Step().Count, c.Count);
  }
}

// What a handler of the receive leaves in the buffer is what the line is made of, as ReceiveLine
// always had it.
TEST(LineScanner, TheLineIsMadeOfTheBytesAsReceived) {
  struct TCase {
    const char* Name;
    std::string Peeked;
    std::size_t Count;
    std::string Received;
    std::string Line;
  };
  const TCase cases[] = {
      {"up to a delimiter", "abc\r\ndef", 5, "xyz\r\n", "xyz"},
      {"a chunk without one, NUL and all", "abc", 3, std::string("a\0c", 3), std::string("a\0c", 3)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLineScanner scanner("\r\n", Bound);
    scanner.Peeked(c.Peeked);
    ASSERT_EQ(scanner.Step().Action, TLineScanner::TAction::Receive);
    ASSERT_EQ(scanner.Step().Count, c.Count);
    scanner.Received(c.Received);
    if (scanner.Step().Action == TLineScanner::TAction::Peek) scanner.Peeked("");
    EXPECT_EQ(scanner.Step().Action, TLineScanner::TAction::Done);
    EXPECT_EQ(scanner.TakeLine(), c.Line);
  }
}

}  // namespace
