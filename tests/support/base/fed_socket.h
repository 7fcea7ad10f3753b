#pragma once

#include "base_socket.h"

// A socket component over a handle made outside it (one end of a socket pair), as Accept fills one
// in. It owns the handle.
class TFedSocket : public TBaseSocket {
public:
  explicit TFedSocket(TSocketHandle Handle) : TBaseSocket(nullptr) {
    FHandle = Handle;
    FActive = true;
  }
  ~TFedSocket() override { CloseQuietly(); }
};
