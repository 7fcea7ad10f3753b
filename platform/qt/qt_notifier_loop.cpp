#include "qt_message_loop.h"

#include <QCoreApplication>
#include <QSocketNotifier>

namespace {
TQtMessageLoop* installed = nullptr;
}

void TQtMessageLoop::Install() {
  if (installed != nullptr) return;
  installed = new TQtMessageLoop();
  installed->TMessageLoop::Install();
  // Runs first in the application's destruction, while its event dispatcher still exists.
  qAddPostRoutine(&TQtMessageLoop::Remove);
}

void TQtMessageLoop::Remove() {
  delete installed;
  installed = nullptr;
}

TQtMessageLoop::~TQtMessageLoop() { Uninstall(); }

void TQtMessageLoop::Watch(TMessageWindow& Window) {
  auto notifier = std::make_unique<QSocketNotifier>(Window.Fd(), QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this, &Window] {
    ++FNotifying;
    Notify(Window);
    --FNotifying;
  });
  FNotifiers[&Window] = std::move(notifier);
}

void TQtMessageLoop::Unwatch(TMessageWindow& Window) {
  const auto found = FNotifiers.find(&Window);
  if (found == FNotifiers.end()) return;
  std::unique_ptr<QSocketNotifier> notifier = std::move(found->second);
  FNotifiers.erase(found);
  if (FNotifying == 0) return;
  // A window procedure is running, maybe inside this very notifier's signal: it is silenced now and
  // freed by the loop once the signal has returned.
  notifier->setEnabled(false);
  notifier->disconnect();
  notifier.release()->deleteLater();
}
