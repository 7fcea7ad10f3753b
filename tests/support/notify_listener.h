#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "temp_folder.h"

// A test's own service manager socket: a local datagram socket that the notifications of a process
// started with NOTIFY_SOCKET=Name() reach.
class TNotifyListener {
public:
  // Abstract: a name in the abstract namespace ("@..."), else a socket file in a folder of its own.
  // Throws std::runtime_error when it cannot bind.
  explicit TNotifyListener(bool Abstract = false);
  ~TNotifyListener();
  TNotifyListener(const TNotifyListener&) = delete;
  TNotifyListener& operator=(const TNotifyListener&) = delete;

  // The value for NOTIFY_SOCKET.
  const std::string& Name() const { return FName; }

  // The next datagram within the time, or nothing.
  std::optional<std::string> Receive(std::chrono::milliseconds TimeOut);

private:
  TTempFolder FFolder{"notify"};
  std::string FName;
  int FSocket = -1;
};
