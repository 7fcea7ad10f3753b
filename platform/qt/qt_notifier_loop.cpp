#include "qt_notifier_loop.h"

#include <QCoreApplication>
#include <QSocketNotifier>

namespace {
TQtNotifierLoop* installed = nullptr;
}

void TQtNotifierLoop::Install() {
  if (installed != nullptr) return;
  installed = new TQtNotifierLoop();
  installed->TLoopBackend::Install();
  // Runs first in the application's destruction, while its event dispatcher still exists.
  qAddPostRoutine(&TQtNotifierLoop::Remove);
}

void TQtNotifierLoop::Remove() {
  delete installed;
  installed = nullptr;
}

TQtNotifierLoop::~TQtNotifierLoop() { Uninstall(); }

void TQtNotifierLoop::Watch(TLoopNotifier::TState& Notifier) {
  auto notifier = std::make_unique<QSocketNotifier>(Notifier.Fd, QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this, &Notifier] {
    ++FNotifying;
    Notify(Notifier);
    --FNotifying;
  });
  FNotifiers[&Notifier] = std::move(notifier);
}

void TQtNotifierLoop::Unwatch(TLoopNotifier::TState& Notifier) {
  const auto found = FNotifiers.find(&Notifier);
  if (found == FNotifiers.end()) return;
  std::unique_ptr<QSocketNotifier> notifier = std::move(found->second);
  FNotifiers.erase(found);
  if (FNotifying == 0) return;
  // A handler is running, maybe inside this very notifier's signal: it is silenced now and freed
  // by the loop once the signal has returned.
  notifier->setEnabled(false);
  notifier->disconnect();
  notifier.release()->deleteLater();
}
