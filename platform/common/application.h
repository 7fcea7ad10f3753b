#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

#include "form.h"

// The application object: initialise, create the main window, run the message loop, minimize and
// terminate. Main thread only: the thread that makes the window owns its events. It exists from
// the program's first unit on; Initialize starts the window system, which needs a display.
class TApplication {
public:
  TApplication();
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Makes sure that a window can be shown. Throws EDisplayError when none can (no display that
  // answers in time, a session without a desktop). A window system that cannot start for any other
  // reason, or cannot go on later, ends the process at once (EndAtOnce) instead of aborting it.
  void Initialize();

  // Creates the main window, which the application owns. Once, after Initialize.
  template <class TMainForm>
  TMainForm* CreateForm() {
    auto form = std::make_unique<TMainForm>();
    TMainForm* raw = form.get();
    FMainForm = std::move(form);
    return raw;
  }

  TForm* MainForm() const { return FMainForm.get(); }

  // Shows the main window over its whole screen (minimized and not activated where the system
  // started the program so), and handles events until Terminate.
  void Run();

  // Destroys the main window; its destruction handler runs meanwhile.
  void DestroyForms();

  // Minimizes the main window; restored, it covers its whole screen again.
  void Minimize();

  // Asks the message loop to end once the current event has been handled. Other threads ask
  // through the close request instead.
  void Terminate();

  // The standard error box for an exception that escaped a main-thread handler, after a line on
  // stderr; the program goes on once the box is closed.
  void ShowException(const std::exception_ptr& Exception);

  // Runs a main-thread handler; what escapes it is shown in the error box.
  void Guarded(const std::function<void()>& Handler);

private:
  // What the system keeps of the application between calls; each system's source defines it.
  struct TState;
  std::unique_ptr<TState> FState;
  std::unique_ptr<TForm> FMainForm;
};

// The one application object, created by the program entry.
extern TApplication* Application;

class EDisplayError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
