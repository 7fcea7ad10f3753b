// The line reader on any bytes a peer may send, in any pieces, with any short delimiter: the bytes
// are written to one end of a socket pair and read as lines from the other until it ends.

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "base_socket.h"
#include "fed_socket.h"
#include "fuzz_check.h"

namespace {

// Whether Part's bytes appear in Whole in their order.
bool InOrder(const std::string& Part, const std::string& Whole) {
  std::size_t at = 0;
  for (char c : Part) {
    at = Whole.find(c, at);
    if (at == std::string::npos) return false;
    ++at;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  FuzzedDataProvider input(Data, Size);
  // CR LF as the command connection reads, or a short delimiter of few distinct bytes, so that
  // delimiters that overlap themselves and split over reads come up often.
  std::string delimiter = "\r\n";
  if (input.ConsumeBool()) {
    delimiter.clear();
    const int length = input.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < length; ++i) delimiter += static_cast<char>('a' + input.ConsumeIntegralInRange(0, 2));
  }
  std::vector<std::size_t> cuts(input.ConsumeIntegralInRange(0, 8));
  for (std::size_t& cut : cuts) cut = input.ConsumeIntegral<std::uint16_t>();
  const std::string stream = input.ConsumeRemainingBytesAsString();
  const bool withNul = stream.find('\0') != std::string::npos;

  int ends[2];
  FUZZ_REQUIRE(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0);
  // Each piece is a send of its own; the whole stream fits in the pair's buffer, so nothing blocks.
  std::size_t written = 0;
  cuts.push_back(stream.size());
  for (std::size_t cut : cuts) {
    const std::size_t end = std::min(std::max(cut, written), stream.size());
    if (end > written) FUZZ_REQUIRE(write(ends[1], stream.data() + written, end - written) == ssize_t(end - written));
    written = end;
  }
  FUZZ_REQUIRE(written == stream.size());
  shutdown(ends[1], SHUT_WR);

  TFedSocket reader(ends[0]);
  std::size_t position = 0;
  while (position < stream.size()) {
    const std::int32_t before = reader.BytesReceived();
    bool reachedBound = false;
    const std::string line = reader.ReceiveLine(delimiter, &reachedBound);
    const auto taken = static_cast<std::size_t>(reader.BytesReceived() - before);
    // Every read makes progress while bytes wait, and takes no more than a bounded line.
    FUZZ_REQUIRE(taken > 0 && position + taken <= stream.size());
    FUZZ_REQUIRE(taken <= std::size_t(TBaseSocket::MaxLineLength) + delimiter.size());
    FUZZ_REQUIRE(line.size() <= std::size_t(TBaseSocket::MaxLineLength));
    const std::string chunk = stream.substr(position, taken);
    position += taken;
    if (withNul) {
      // A NUL ends the text a read adds, so the line is only some of the chunk's bytes, in order.
      FUZZ_REQUIRE(line.find('\0') == std::string::npos && InOrder(line, chunk));
      continue;
    }
    const std::size_t found = delimiter.empty() ? std::string::npos : chunk.find(delimiter);
    if (found != std::string::npos) {
      // The line ends at the first delimiter, which is taken too, and nothing after it.
      FUZZ_REQUIRE(found + delimiter.size() == chunk.size() && line == chunk.substr(0, found));
      FUZZ_REQUIRE(!reachedBound);
    } else {
      // No delimiter: the line is all that was taken, cut at the bound or by the end of the stream.
      FUZZ_REQUIRE(line == chunk);
      FUZZ_REQUIRE(chunk.size() == std::size_t(TBaseSocket::MaxLineLength) || position == stream.size());
      // The bound is reported reached exactly when the line took the bound's worth of bytes.
      FUZZ_REQUIRE(reachedBound == (chunk.size() == std::size_t(TBaseSocket::MaxLineLength)));
    }
  }
  FUZZ_REQUIRE(reader.ReceiveLine(delimiter).empty());
  close(ends[1]);
  return 0;
}
