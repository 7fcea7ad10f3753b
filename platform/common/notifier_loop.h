#pragma once

#include <cstdint>
#include <vector>

#include "message_window.h"

// A plain poll loop for a thread without the toolkit (the tests): the thread's message windows are
// served while it calls ProcessMessages. Installs itself on the calling thread for its lifetime;
// owning thread only.
class TPollMessageLoop final : public TMessageLoop {
public:
  // Throws std::logic_error when the thread has a loop already.
  TPollMessageLoop();
  ~TPollMessageLoop() override;

  // Waits up to TimeoutMs milliseconds (0: only looks; -1: without limit) until a watched descriptor
  // can be read, then runs the window procedure of each window whose descriptor could be read, once
  // each. Returns how many ran.
  int ProcessMessages(int TimeoutMs);

private:
  void Watch(TMessageWindow& Window) override;
  void Unwatch(TMessageWindow& Window) override;

  struct TEntry {
    TMessageWindow* Window;
    std::uint64_t Serial;  // tells a watch apart from a later one of a window at the same address
  };
  std::vector<TEntry> FEntries;
  std::uint64_t FNextSerial = 0;
};
