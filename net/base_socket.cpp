#include "base_socket.h"

#include <algorithm>
#include <array>
#include <climits>
#include <string_view>

#include "line_scanner.h"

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
  // Programs started later never inherit a socket of ours.
  FHandle = CheckHandle(OpenSocket(Entry(FamilyTable, FAddressFamily), Entry(TypeTable, FSocketType), FProtocol));
  FActive = FHandle != NoSocket;
  if (!FActive) return;
  if (FBaseBlockMode == bmNonBlocking) {
    Check(SetSocketNonBlocking(FHandle, true));
  }
  FBytesReceived = 0;
  FBytesSent = 0;
  DoCreateHandle();
}

void TBaseSocket::Close() {
  if (!FActive) return;
  const int result = CloseSocket(FHandle);
  // The descriptor is gone whatever close returned, and also when the OnError handler raises: a
  // later Close must not close its number again once it may belong to something else.
  FHandle = NoSocket;
  FActive = false;
  Check(result);
  DoDestroyHandle();
}

TSocketHandle TBaseSocket::CheckHandle(TSocketHandle Value) {
  Check(Value == NoSocket ? SocketCallFailed : 0);
  return Value;
}

std::int32_t TBaseSocket::Check(std::int32_t Value) {
  if (Value == SocketCallFailed) DoError();
  return Value;
}

void TBaseSocket::DoError() {
  std::int32_t errorCode = LastSocketError();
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
  return Check(static_cast<std::int32_t>(recv(FHandle, static_cast<char*>(Buf), static_cast<int>(ByteCount(Count)), MSG_PEEK)));
}

std::int32_t TBaseSocket::WaitForBytes(char* Buf, std::int32_t Count) {
  return Check(PeekWaitingFor(FHandle, Buf, Count));
}

std::int32_t TBaseSocket::ReceiveBuf(void* Buf, std::int32_t Count, std::int32_t Flags) {
  std::int32_t result = Check(static_cast<std::int32_t>(recv(FHandle, static_cast<char*>(Buf), static_cast<int>(ByteCount(Count)), Flags)));
  if (result != SocketCallFailed) DoReceive(Buf, result);
  return result;
}

std::int32_t TBaseSocket::SendBuf(void* Buf, std::int32_t Count, std::int32_t Flags) {
  DoSend(Buf, Count);
  const std::int32_t result =
      Check(static_cast<std::int32_t>(send(FHandle, static_cast<const char*>(Buf), static_cast<int>(ByteCount(Count)), Flags | SendFlags)));
  if (result != SocketCallFailed) FBytesSent = WrappingAdd(FBytesSent, result);
  return result;
}

std::int32_t TBaseSocket::SendLine(const std::string& Text, const std::string& Terminator) {
  std::string line = Text + Terminator;
  return SendBuf(line.data(), static_cast<std::int32_t>(line.size()), 0);
}

// The scanner decides what is looked at and what is taken; this loop carries its steps out on the
// connection, through the calls that count, fire their events and report their failures.
std::string TBaseSocket::ReceiveLine(const std::string& Delimiter, TLineEnd* End, TClock::time_point WaitUntil) {
  // Said at once, so that it holds also when an exception from a handler ends the read.
  if (End != nullptr) *End = TLineEnd::Unended;
  TLineScanner scanner(Delimiter, MaxLineLength);
  char buffer[TLineScanner::ChunkLength];
  std::int32_t peeked = 0;
  for (TLineScanner::TStep step; (step = scanner.Step()).Action != TLineScanner::TAction::Done;) {
    const auto count = static_cast<std::int32_t>(step.Count);
    if (step.Action == TLineScanner::TAction::Receive) {
      ReceiveBuf(buffer, count);
      scanner.Received(std::string_view(buffer, step.Count));
      continue;
    }
    if (step.Action == TLineScanner::TAction::PeekAll) {
      peeked = WaitForBytes(buffer, count);
    } else {
      // Only a peek that showed nothing, because the receive time-out passed, waits for more.
      while ((peeked = PeekBuf(buffer, count)) == SocketCallFailed && ReceiveTimedOut(LastSocketError()) &&
             WaitForMore(WaitUntil)) {
      }
    }
    scanner.Peeked(std::string_view(buffer, ByteCount(peeked)));
  }
  if (End != nullptr) {
    *End = scanner.AtDelimiter()    ? TLineEnd::Delimiter
           : scanner.ReachedBound() ? TLineEnd::Bound
           : peeked == 0            ? TLineEnd::PeerEnded
                                    : TLineEnd::Unended;
  }
  return scanner.TakeLine();
}

bool TBaseSocket::WaitForMore(TClock::time_point Until) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(Until - TClock::now()).count();
  if (left <= 0) return false;
  bool readable = false;
  bool exceptional = false;
  return Select(&readable, nullptr, &exceptional, static_cast<std::int32_t>(std::min<long long>(left, INT32_MAX))) && readable;
}

bool TBaseSocket::Select(bool* ReadReady, bool* WriteReady, bool* ExceptFlag, std::int32_t TimeOut) {
  return SelectNotingError(ReadReady, WriteReady, ExceptFlag, TimeOut, nullptr);
}

bool TBaseSocket::SelectNotingError(bool* ReadReady, bool* WriteReady, bool* ExceptFlag, std::int32_t TimeOut,
                                    bool* ErrorPending) {
  if (!FActive) return false;
  const int ready = SelectSocket(FHandle, ReadReady, WriteReady, ExceptFlag, TimeOut, ErrorPending);
  try {
    return Check(ready) > 0 && ((ReadReady != nullptr && *ReadReady) || (WriteReady != nullptr && *WriteReady) ||
                                (ExceptFlag != nullptr && *ExceptFlag));
  } catch (...) {
    return false;
  }
}

// NOTE: a connection reset by its peer still hands out what had arrived before the reset, and only
// then the error. Nobody is left to read a reply to those bytes, so they count as no data.
bool TBaseSocket::WaitForData(std::int32_t TimeOut) {
  bool readable = false;
  bool exceptional = false;
  bool reset = false;
  if (!SelectNotingError(&readable, nullptr, &exceptional, TimeOut, &reset) || !readable || exceptional || reset) return false;
  char byte;
  return PeekBuf(&byte, 1) == 1;
}

bool TBaseSocket::WaitReadable() {
  bool readable = false;
  bool exceptional = false;
  return Select(&readable, nullptr, &exceptional, -1) && readable && !exceptional;
}
