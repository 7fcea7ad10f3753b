#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "component.h"

class TCustomWinSocket;
class TClientSocketThread;

enum TServerSocketBlockMode : std::uint8_t { bmBlocking = 0, bmNonBlocking = 1, bmThreadBlocking = 2 };

// Host texts: empty, a dotted quad or a host name. Port texts: empty, a service name or a decimal
// number. Bytes as they are.
using TSocketHost = std::string;
using TSocketPort = std::string;

// Events fire on the thread that makes the call, and only when assigned. Sender is the object that
// fires the event.
using TSocketNotifyEvent = std::function<void(TObject* Sender)>;
// ErrorCode is the failed call's error; a value the handler writes into it is not used.
using TSocketErrorEvent = std::function<void(TObject* Sender, std::int32_t& ErrorCode)>;
// Buf holds the data received or about to be sent; the handler may change Count.
using TSocketDataEvent = std::function<void(TObject* Sender, void* Buf, std::int32_t& Count)>;
// Sender is the listening socket; ClientSocket the connection just accepted, freed once the handler returns.
using TSocketAcceptEvent = std::function<void(TObject* Sender, TCustomWinSocket* ClientSocket)>;
// ClientSocketThread holds none when the event fires; a handler that sets it supplies the worker.
using TGetThreadEvent = std::function<void(TObject* Sender, TClientSocketThread*& ClientSocketThread)>;

// Raised only when Winsock cannot be started or cleaned up; the message names the failed call.
class ESocketError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
