// The line scanner on any bytes a peer may send, in any pieces, with silences longer than the
// receive time-out between them, with any short delimiter, and with ReceiveLine's bound and chunk
// or small ones of the input's choice: the bytes are played to the scanner as a connection and read
// as lines until they end. The connection stops the target when the scanner asks for more than a
// chunk or takes bytes that no peek showed.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.h"
#include "scripted_connection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  FuzzedDataProvider input(Data, Size);
  // CR LF as the command connection reads, or a short delimiter of few distinct bytes, so that
  // delimiters that overlap themselves and split over peeks come up often.
  std::string delimiter = "\r\n";
  if (input.ConsumeBool()) {
    delimiter.clear();
    const int length = input.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < length; ++i) delimiter += static_cast<char>('a' + input.ConsumeIntegralInRange(0, 2));
  }
  struct TCut {
    std::size_t At;
    bool Silence;
  };
  std::vector<TCut> cuts(input.ConsumeIntegralInRange(0, 8));
  for (TCut& cut : cuts) cut = {input.ConsumeIntegral<std::uint16_t>(), input.ConsumeBool()};
  // A small bound and chunk bring the bound's cases within a few bytes.
  std::size_t bound = TBaseSocket::MaxLineLength;
  std::size_t chunk = TLineScanner::ChunkLength;
  if (input.ConsumeBool()) {
    bound = input.ConsumeIntegralInRange<std::size_t>(1, 64);
    chunk = input.ConsumeIntegralInRange<std::size_t>(1, 16);
  }
  const std::string stream = input.ConsumeRemainingBytesAsString();

  std::vector<TScriptedConnection::TPiece> pieces;
  std::size_t written = 0;
  cuts.push_back({stream.size(), false});
  for (const TCut& cut : cuts) {
    const std::size_t end = std::min(std::max(cut.At, written), stream.size());
    pieces.push_back({stream.substr(written, end - written), cut.Silence});
    written = end;
  }

  TScriptedConnection connection(pieces);
  while (!connection.AtEnd()) {
    const TScriptedConnection::TLine line = connection.ReadLine(delimiter, bound, chunk);
    const std::string& taken = line.Taken;
    // Every read makes progress while bytes wait, unless the peer fell silent first, and takes no
    // more than a bounded line.
    FUZZ_REQUIRE(!taken.empty() || line.TimedOut);
    FUZZ_REQUIRE(taken.size() <= bound + delimiter.size());
    FUZZ_REQUIRE(line.Text.size() <= bound);
    const std::size_t found = delimiter.empty() ? std::string::npos : taken.find(delimiter);
    if (found != std::string::npos) {
      // The line ends at the first delimiter, which is taken too, and nothing after it.
      FUZZ_REQUIRE(found + delimiter.size() == taken.size() && line.Text == taken.substr(0, found));
      FUZZ_REQUIRE(!line.ReachedBound);
    } else {
      // No delimiter: the line is all that was taken, cut at the bound, by the end of the stream or
      // by a silence.
      FUZZ_REQUIRE(line.Text == taken);
      FUZZ_REQUIRE(taken.size() == bound || connection.AtEnd() || line.TimedOut);
      // The bound is reported reached exactly when the line took the bound's worth of bytes.
      FUZZ_REQUIRE(line.ReachedBound == (taken.size() == bound));
    }
  }
  FUZZ_REQUIRE(connection.ReadLine(delimiter, bound, chunk).Text.empty());
  return 0;
}
