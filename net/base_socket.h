#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "component.h"
#include "socket_types.h"
#include "sockets.h"

// The root of the socket components: owns one socket handle, opens and closes it, counts the bytes
// that pass through it, and sends every failed call on it through Check to OnError. Failures are
// reported, not raised; callers judge success by the returned value.
//
// One thread uses a socket at a time (the listening socket is the exception, see
// TCustomServerSocket), and events fire on the thread that makes the call. Assign the events
// before the socket is opened. Calling order: construct; set properties and events; Open; Bind if
// wanted; I/O; Close; free.
class TBaseSocket : public TComponent {
public:
  // The longest line that ReceiveLine returns, in bytes before the delimiter. Bounds the memory a
  // peer can make one read take, whatever it sends.
  static constexpr std::int32_t MaxLineLength = 8192;

  explicit TBaseSocket(TComponent* AOwner);
  // Closes the socket first. A class that replaces Close closes in its own destructor, where its
  // own Close still runs.
  ~TBaseSocket() override;

  // Makes the handle (close-on-exec) unless the socket is already active; Active tells the outcome.
  virtual void Open();
  // Closes the handle of an active socket; does nothing on an inactive one.
  virtual void Close();
  // Returns Value unchanged; when it is -1, fires OnError with the calling thread's last error.
  virtual std::int32_t Check(std::int32_t Value);
  // Check for a call that returns a handle, whose failure is NoSocket.
  TSocketHandle CheckHandle(TSocketHandle Value);

  // The raw I/O on Handle. None of them tests Active; on a closed socket the call fails and goes to
  // OnError. ReceiveBuf fires OnReceive and counts; SendBuf fires OnSend before the send and counts
  // what was sent. PeekBuf leaves the bytes in the connection and counts nothing. Sends never raise
  // SIGPIPE: a send to a gone peer fails.
  std::int32_t PeekBuf(void* Buf, std::int32_t Count);
  std::int32_t ReceiveBuf(void* Buf, std::int32_t Count, std::int32_t Flags = 0);
  std::int32_t SendBuf(void* Buf, std::int32_t Count, std::int32_t Flags = 0);

  // Sends Text and Terminator together in one SendBuf; returns its result. What send did not take
  // is not sent again.
  std::int32_t SendLine(const std::string& Text, const std::string& Terminator);

  // How a line of ReceiveLine ended.
  enum class TLineEnd {
    Delimiter,  // at the delimiter, which was taken
    Bound,      // cut at MaxLineLength bytes, without a delimiter
    PeerEnded,  // the peer ended its sending
    Unended,    // none of these: the receive time-out passed (with no wait left) or a receive failed
  };
  using TClock = std::chrono::steady_clock;

  // Reads up to Delimiter and returns the bytes before it; never takes a byte beyond the delimiter.
  // Returns what was read so far when a peek yields nothing or fails (peer gone, receive
  // time-out, failure). With WaitUntil in the future, a receive time-out does not end the line:
  // the read waits for more bytes until then (a line that comes in pieces is read whole). End,
  // when given, tells how the line ended. TLineScanner holds the rules for NUL bytes, a split
  // delimiter and MaxLineLength; each receive takes at most TLineScanner::ChunkLength bytes.
  std::string ReceiveLine(const std::string& Delimiter, TLineEnd* End = nullptr, TClock::time_point WaitUntil = {});

  // Waits for the requested conditions on Handle: readable, writable, exceptional. Each flag that is
  // given (non-null) is written after the wait. TimeOut in milliseconds: 0 polls, negative waits
  // without limit. False on an inactive socket (flags untouched), on time-out and on failure; any
  // exception of the wait, the OnError handler's included, is caught and gives false.
  bool Select(bool* ReadReady, bool* WriteReady, bool* ExceptFlag, std::int32_t TimeOut);

  // True only when data can be read within TimeOut: readable, no exceptional condition, no error
  // pending and a peek of one byte that gives one byte. False when the peer has ended the
  // connection, also when it reset it with bytes still unread.
  bool WaitForData(std::int32_t TimeOut);

  // Waits without limit until Handle is readable; on a listening socket, until a connection waits.
  bool WaitReadable();

  void Loaded() override;
  // Opens or closes; while loading or designing it only stores the value.
  void SetActive(bool Value);
  // These setters close an open socket when the value changes (not while loading or designing);
  // nothing opens it again.
  void SetBaseBlockMode(TServerSocketBlockMode Value);
  void SetSocketType(std::uint8_t Value);  // ordinal 0 to 4 of the type table

  bool Active() const { return FActive; }
  TSocketHandle Handle() const { return FHandle; }
  std::int32_t BytesReceived() const { return FBytesReceived; }
  std::int32_t BytesSent() const { return FBytesSent; }

  TSocketNotifyEvent OnCreateHandle;   // at the end of a successful Open
  TSocketNotifyEvent OnDestroyHandle;  // at the end of Close of an active socket
  TSocketErrorEvent OnError;           // for each failed call that goes through Check
  TSocketDataEvent OnReceive;          // after each receive
  TSocketDataEvent OnSend;             // before each send

protected:
  virtual void DoReceive(void* Buf, std::int32_t& Count);
  virtual void DoSend(void* Buf, std::int32_t& Count);
  virtual void DoCreateHandle();
  virtual void DoDestroyHandle();
  virtual void DoError();

  // The shared rule of the setters that close: same value, nothing; otherwise close (unless loading
  // or designing), then store.
  template <typename T>
  void SetClosing(T& Field, const T& Value) {
    if (Field == Value) return;
    if (!Loading()) Close();
    Field = Value;
  }
  // Close for a destructor: runs the Close of the class whose destructor calls it, and drops an
  // exception from the OnError handler.
  void CloseQuietly();

  bool Loading() const {
    return InState(TComponentStateFlag::csLoading) || InState(TComponentStateFlag::csDesigning);
  }

  bool FActive = false;
  TServerSocketBlockMode FBaseBlockMode = bmBlocking;
  std::int32_t FBytesReceived = 0;
  std::int32_t FBytesSent = 0;
  std::uint8_t FAddressFamily = 0;  // ordinal into the family table
  std::uint16_t FProtocol = 0;
  TSocketHandle FHandle = NoSocket;
  std::uint8_t FSocketType = 0;  // ordinal into the type table

private:
  // Select that also tells, from the same wait, whether a failure (a reset) waits to be reported on
  // Handle, without taking it.
  bool SelectNotingError(bool* ReadReady, bool* WriteReady, bool* ExceptFlag, std::int32_t TimeOut, bool* ErrorPending);
  // Peeks until Count bytes wait (or the peer ends, or the receive time-out); returns what the peek
  // gave, as PeekBuf does.
  std::int32_t WaitForBytes(char* Buf, std::int32_t Count);
  // After a peek that the receive time-out ended: waits until Handle is readable again, at most
  // until Until; false when the time is up or the wait failed.
  bool WaitForMore(TClock::time_point Until);

  // Accept fills in an accepted socket: handle, state and the listening socket's settings.
  friend class TCustomServerSocket;
};
