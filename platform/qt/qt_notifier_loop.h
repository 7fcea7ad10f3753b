#pragma once

#include <map>
#include <memory>

#include "loop_backend.h"

class QSocketNotifier;

// The toolkit's event loop as the main thread's loop for its notifiers: each watching notifier gets
// a read notifier of the toolkit. Main thread only.
class TQtNotifierLoop final : public TLoopBackend {
public:
  // Installs the loop on the calling thread once the toolkit's application exists; the notifiers
  // made before it (the run log's, made in its unit's start step) become active now, and what
  // reached their sockets meanwhile is read in the first loop round. The loop removes itself when
  // the application is destroyed. Does nothing when it is installed already.
  static void Install();

  ~TQtNotifierLoop() override;

private:
  TQtNotifierLoop() = default;
  static void Remove();

  void Watch(TLoopNotifier::TState& Notifier) override;
  void Unwatch(TLoopNotifier::TState& Notifier) override;

  std::map<TLoopNotifier::TState*, std::unique_ptr<QSocketNotifier>> FNotifiers;
  int FNotifying = 0;  // handlers running, nested ones counted
};
