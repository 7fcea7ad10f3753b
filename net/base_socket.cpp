#include "base_socket.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include <poll.h>

namespace {

// The address-family and socket-type values that Open gives socket, by the ordinals in
// AddressFamily and SocketType: the Winsock 1.1 families in ascending order (6 and 7 twice, 17 left
// out), and the five socket types.
constexpr std::array<int, 24> FamilyTable{0, 1, 2, 3, 4, 5, 6, 6, 7, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22};
constexpr std::array<int, 5> TypeTable{SOCK_STREAM, SOCK_DGRAM, SOCK_RAW, SOCK_RDM, SOCK_SEQPACKET};

// An ordinal beyond its table gives -1, which socket rejects like any other bad value.
template <std::size_t N>
int Entry(const std::array<int, N>& Table, std::size_t Ordinal) {
  return Ordinal < N ? Table[Ordinal] : -1;
}

// The counters are 32-bit and wrap, as plain additions of that width do.
std::int32_t WrappingAdd(std::int32_t Total, std::int32_t Amount) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(Total) + static_cast<std::uint32_t>(Amount));
}

std::size_t ByteCount(std::int32_t Count) { return static_cast<std::size_t>(std::max(Count, 0)); }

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

}  // namespace

TBaseSocket::TBaseSocket(TComponent* AOwner) : TComponent(AOwner) {}

TBaseSocket::~TBaseSocket() { CloseQuietly(); }

void TBaseSocket::CloseQuietly() {
  // No exception can leave a destructor; one from an OnError handler behind Close ends here.
  try {
    Close();
  } catch (...) {
  }
}

void TBaseSocket::Open() {
  if (FActive) return;
  // Close-on-exec, so that programs started later never inherit a socket of ours.
  FHandle = Check(socket(Entry(FamilyTable, FAddressFamily), Entry(TypeTable, FSocketType) | SOCK_CLOEXEC, FProtocol));
  FActive = FHandle != INVALID_SOCKET;
  if (!FActive) return;
  if (FBaseBlockMode == bmNonBlocking) {
    std::uint32_t on = 1;
    Check(ioctlsocket(FHandle, FIONBIO, &on));
  }
  FBytesReceived = 0;
  FBytesSent = 0;
  DoCreateHandle();
}

void TBaseSocket::Close() {
  if (!FActive) return;
  const int result = closesocket(FHandle);
  // The descriptor is gone whatever close returned, and also when the OnError handler raises: a
  // later Close must not close its number again once it may belong to something else.
  FHandle = INVALID_SOCKET;
  FActive = false;
  Check(result);
  DoDestroyHandle();
}

std::int32_t TBaseSocket::Check(std::int32_t Value) {
  if (Value == SOCKET_ERROR) DoError();
  return Value;
}

void TBaseSocket::DoError() {
  std::int32_t errorCode = WSAGetLastError();
  if (OnError) OnError(this, errorCode);
}

void TBaseSocket::DoCreateHandle() {
  if (FActive && OnCreateHandle) OnCreateHandle(this);
}

void TBaseSocket::DoDestroyHandle() {
  if (OnDestroyHandle) OnDestroyHandle(this);
}

void TBaseSocket::DoReceive(void* Buf, std::int32_t& Count) {
  if (OnReceive) OnReceive(this, Buf, Count);
  FBytesReceived = WrappingAdd(FBytesReceived, Count);
}

void TBaseSocket::DoSend(void* Buf, std::int32_t& Count) {
  if (OnSend) OnSend(this, Buf, Count);
}

void TBaseSocket::Loaded() {
  TComponent::Loaded();
  if (FActive && !InState(TComponentStateFlag::csDesigning)) {
    FActive = false;
    Open();
  }
}

void TBaseSocket::SetActive(bool Value) {
  if (Value == FActive) return;
  if (Loading()) {
    FActive = Value;
    return;
  }
  if (Value)
    Open();
  else
    Close();
}

void TBaseSocket::SetBaseBlockMode(TServerSocketBlockMode Value) { SetClosing(FBaseBlockMode, Value); }

void TBaseSocket::SetSocketType(std::uint8_t Value) { SetClosing(FSocketType, Value); }

std::int32_t TBaseSocket::PeekBuf(void* Buf, std::int32_t Count) {
  return Check(static_cast<std::int32_t>(recv(FHandle, Buf, ByteCount(Count), MSG_PEEK)));
}

bool TBaseSocket::WaitForBytes(char* Buf, std::int32_t Count) {
  return Check(static_cast<std::int32_t>(recv(FHandle, Buf, ByteCount(Count), MSG_PEEK | MSG_WAITALL))) == Count;
}

std::int32_t TBaseSocket::ReceiveBuf(void* Buf, std::int32_t Count, std::int32_t Flags) {
  std::int32_t result = Check(static_cast<std::int32_t>(recv(FHandle, Buf, ByteCount(Count), Flags)));
  if (result != SOCKET_ERROR) DoReceive(Buf, result);
  return result;
}

std::int32_t TBaseSocket::SendBuf(void* Buf, std::int32_t Count, std::int32_t Flags) {
  DoSend(Buf, Count);
  const std::int32_t result = Check(static_cast<std::int32_t>(send(FHandle, Buf, ByteCount(Count), Flags | MSG_NOSIGNAL)));
  if (result != SOCKET_ERROR) FBytesSent = WrappingAdd(FBytesSent, result);
  return result;
}

std::int32_t TBaseSocket::SendLine(const std::string& Text, const std::string& Terminator) {
  std::string line = Text + Terminator;
  return SendBuf(line.data(), static_cast<std::int32_t>(line.size()), 0);
}

// Reads in chunks of at most 511 bytes: a peek shows what has arrived, and a receive takes only the
// bytes up to and including the delimiter. Each chunk is searched as a NUL-terminated text, so a NUL
// byte ends the search (the whole chunk is then taken) and ends the text that the chunk adds.
//
// A delimiter split over two reads (the chunk ends with its first part, the rest comes in the next
// read) is recognised: its first part is taken off the line again and only the rest is received.
// This holds where the first part was added to the line, that is, not after a NUL in its chunk.
//
// A line longer than MaxLineLength is cut there: the first MaxLineLength bytes are returned, and
// the rest stays in the connection, to be read as the next line, just as a line cut by a receive
// time-out is. A delimiter that begins exactly at the bound is still recognised.
std::string TBaseSocket::ReceiveLine(const std::string& Delimiter, bool* ReachedBound) {
  const std::string_view delimiter(Delimiter.c_str());  // a NUL-terminated text
  const auto delimiterLength = static_cast<std::int32_t>(delimiter.size());
  std::string result;
  char buffer[512];
  std::int32_t taken = 0;        // bytes of this line taken from the connection
  std::size_t contiguous = 0;    // bytes at the end of result that come straight before the next read
  std::size_t pending = 0;       // a proper prefix of the delimiter that ends result, 0 if none
  // Said before every return that is not at a delimiter.
  const auto endWithoutDelimiter = [&] {
    if (ReachedBound != nullptr) *ReachedBound = taken >= MaxLineLength;
  };
  if (ReachedBound != nullptr) *ReachedBound = false;
  for (;;) {
    const std::int32_t room = MaxLineLength - taken;
    if (room <= 0 && pending == 0) {
      endWithoutDelimiter();
      return result;
    }
    const std::int32_t want = room > 0 ? std::min(511, room + delimiterLength)
                                       : std::min<std::int32_t>(511, delimiterLength - static_cast<std::int32_t>(pending));
    const std::int32_t peeked = PeekBuf(buffer, want);
    if (peeked <= 0) {
      endWithoutDelimiter();
      return result;
    }
    buffer[peeked] = '\0';
    const std::string_view chunk(buffer, static_cast<std::size_t>(peeked));

    if (pending > 0) {
      // The longest start first: it is the earliest place where the delimiter can begin.
      bool continued = false;
      for (std::size_t k = pending; k > 0 && !continued; --k) {
        if (!EndsWith(result, delimiter.substr(0, k))) continue;
        const std::string_view rest = delimiter.substr(k);
        const std::size_t compared = std::min(rest.size(), chunk.size());
        if (chunk.substr(0, compared) != rest.substr(0, compared)) continue;
        bool whole = compared == rest.size();
        if (!whole && taken + peeked > MaxLineLength) {
          // Taking this part of the delimiter would leave the line over the bound should the rest
          // not follow, so the rest is waited for (until the peer ends or the receive time-out)
          // and taken only as the whole delimiter.
          whole = rest.size() < sizeof buffer && WaitForBytes(buffer, static_cast<std::int32_t>(rest.size())) &&
                  std::string_view(buffer, rest.size()) == rest;
          buffer[peeked] = '\0';  // the wait may have peeked further; the chunk's bytes are the same
          if (!whole) continue;
        }
        if (whole) {
          ReceiveBuf(buffer, static_cast<std::int32_t>(rest.size()));
          result.erase(result.size() - k);
          return result;
        }
        // The chunk holds only more of the delimiter; it is taken and the next read decides.
        ReceiveBuf(buffer, peeked);
        result.append(chunk);
        taken += peeked;
        contiguous += chunk.size();
        pending = k + chunk.size();
        continued = true;
      }
      if (continued) continue;
      pending = 0;
    }

    const char* found = delimiter.empty() ? nullptr : std::strstr(buffer, delimiter.data());
    if (found != nullptr) {
      const auto position = static_cast<std::int32_t>(found - buffer);
      ReceiveBuf(buffer, position + delimiterLength);
      result.append(buffer, static_cast<std::size_t>(position));
      return result;
    }
    if (room <= 0) {  // only the rest of a split delimiter was looked for
      endWithoutDelimiter();
      return result;
    }
    const std::int32_t count = std::min(peeked, room);
    ReceiveBuf(buffer, count);
    buffer[count] = '\0';
    const std::size_t text = std::strlen(buffer);
    result.append(buffer, text);
    taken += count;
    contiguous = text == static_cast<std::size_t>(count) ? contiguous + text : 0;
    pending = DelimiterStartAtEnd(std::string_view(result).substr(result.size() - std::min(contiguous, result.size())), delimiter);
  }
}

// Waits with poll on the one handle, which reports what select would (hang-up and error count as
// readable, as select has them), for any descriptor number: an fd_set holds only numbers below
// FD_SETSIZE.
bool TBaseSocket::Select(bool* ReadReady, bool* WriteReady, bool* ExceptFlag, std::int32_t TimeOut) {
  if (!FActive) return false;
  pollfd entry{FHandle, 0, 0};
  if (ReadReady != nullptr) entry.events |= POLLIN;
  if (WriteReady != nullptr) entry.events |= POLLOUT;
  if (ExceptFlag != nullptr) entry.events |= POLLPRI;
  const int limit = TimeOut < 0 ? -1 : TimeOut;
  // With no condition asked for, select only waits out its time; poll would still report a hang-up.
  int ready = entry.events != 0 ? poll(&entry, 1, limit) : poll(nullptr, 0, limit);
  if (ready > 0 && (entry.revents & POLLNVAL) != 0) {
    errno = EBADF;
    ready = SOCKET_ERROR;
  }
  const bool readable = (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  const bool writable = (entry.revents & (POLLOUT | POLLERR)) != 0;
  const bool exceptional = (entry.revents & POLLPRI) != 0;
  bool result = false;
  try {
    result = Check(ready) > 0 && ((ReadReady != nullptr && readable) || (WriteReady != nullptr && writable) ||
                                  (ExceptFlag != nullptr && exceptional));
  } catch (...) {
    result = false;
  }
  const bool failed = ready <= 0;
  if (ReadReady != nullptr) *ReadReady = !failed && readable;
  if (WriteReady != nullptr) *WriteReady = !failed && writable;
  if (ExceptFlag != nullptr) *ExceptFlag = !failed && exceptional;
  return result;
}

bool TBaseSocket::WaitForData(std::int32_t TimeOut) {
  bool readable = false;
  bool exceptional = false;
  if (!Select(&readable, nullptr, &exceptional, TimeOut) || !readable || exceptional || ErrorPending()) return false;
  char byte;
  return PeekBuf(&byte, 1) == 1;
}

// NOTE: a connection reset by its peer still hands out what had arrived before the reset, and only
// then the error. Nobody is left to read a reply to those bytes, so they count as no data.
bool TBaseSocket::ErrorPending() const {
  pollfd entry{FHandle, 0, 0};
  return poll(&entry, 1, 0) == 1 && (entry.revents & POLLERR) != 0;
}

bool TBaseSocket::WaitReadable() {
  bool readable = false;
  bool exceptional = false;
  return Select(&readable, nullptr, &exceptional, -1) && readable && !exceptional;
}
