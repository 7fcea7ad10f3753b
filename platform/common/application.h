#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

#include "form.h"

class QApplication;

// The application object: initialise, create the main window, run the message loop, minimize and
// terminate. Main thread only. It exists from the program's first unit on; Initialize makes the
// toolkit's own application, which needs a display.
class TApplication {
public:
  TApplication();
  ~TApplication();

  // Starts the toolkit: on its X11 platform unless the operator names another in QT_QPA_PLATFORM,
  // and with nothing from the program's command line, which the program does not take. Throws
  // EDisplayError when the X display does not answer in time. A toolkit that cannot start for any
  // other reason (a platform that is missing or fails, a display gone since its check), or that
  // cannot go on later, ends the process at once (EndAtOnce) instead of aborting it.
  void Initialize();

  // Creates the main window, which the application owns. Once.
  template <class TMainForm>
  TMainForm* CreateForm() {
    auto form = std::make_unique<TMainForm>();
    TMainForm* raw = form.get();
    FMainForm = std::move(form);
    return raw;
  }

  TForm* MainForm() const { return FMainForm.get(); }

  // Shows the main window maximized and full screen, and handles events until Terminate.
  void Run();

  // Destroys the main window (its destruction handler runs) and the toolkit's application.
  void DestroyForms();

  void Minimize();

  // Asks the message loop to end once the current event has been handled.
  void Terminate();

  // The standard error box for an exception that escaped a main-thread handler; the program goes on.
  void ShowException(const std::exception_ptr& Exception);

  // Runs a main-thread handler; what escapes it is shown in the error box.
  void Guarded(const std::function<void()>& Handler);

private:
  std::unique_ptr<QApplication> FApplication;
  std::unique_ptr<TForm> FMainForm;
};

// The one application object, created by the program entry.
extern TApplication* Application;

class EDisplayError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
