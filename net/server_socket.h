#pragma once

#include "custom_server_socket.h"

// The listening socket as the program uses it: TCustomServerSocket with its properties published.
// Final, because its destructor must be the first to stop the threads that still use the object.
class TServerSocket final : public TCustomServerSocket {
public:
  using TCustomServerSocket::TCustomServerSocket;
  ~TServerSocket() override { EndServing(); }
};
