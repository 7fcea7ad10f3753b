#pragma once

#include <map>
#include <memory>

#include "message_window.h"

class QSocketNotifier;

// The toolkit's event loop as the main thread's message loop: each watching window gets a read
// notifier. Main thread only.
class TQtMessageLoop final : public TMessageLoop {
public:
  // Installs the loop on the calling thread once the toolkit's application exists; the windows made
  // before it (the run log's, made in its unit's start step) become active now, and what reached
  // their sockets meanwhile is read in the first loop round. The loop removes itself when the
  // application is destroyed. Does nothing when it is installed already.
  static void Install();

  ~TQtMessageLoop() override;

private:
  TQtMessageLoop() = default;
  static void Remove();

  void Watch(TMessageWindow& Window) override;
  void Unwatch(TMessageWindow& Window) override;

  std::map<TMessageWindow*, std::unique_ptr<QSocketNotifier>> FNotifiers;
  int FNotifying = 0;  // window procedures running, nested ones counted
};
