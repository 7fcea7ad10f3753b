#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

#include "form.h"

// The application object: initialise, create the main window, run the message loop, minimize and
// terminate. Main thread only: the thread that makes the windows owns their messages.
class TApplication {
public:
  TApplication();
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Makes sure that windows can be made on this desktop. Throws EDisplayError when none can (a
  // session without a desktop; under wine, no X display).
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

  // Shows the main window over its whole monitor (minimized and not activated when the program was
  // started with SW_SHOWMINNOACTIVE), and handles messages until Terminate.
  void Run();

  // Hides the main window and destroys it (its destruction handler runs meanwhile).
  void DestroyForms();

  // Minimizes the main window to its taskbar entry; activating the entry restores it over the
  // whole monitor.
  void Minimize();

  // Asks the message loop to end once the current message has been handled. Main thread: other
  // threads post WM_CLOSE to the main window instead.
  void Terminate();

  // The standard error box for an exception that escaped a main-thread handler, after a line on
  // stderr; the program goes on once the box is closed.
  void ShowException(const std::exception_ptr& Exception);

  // Runs a main-thread handler; what escapes it is shown in the error box.
  void Guarded(const std::function<void()>& Handler);

private:
  std::unique_ptr<TForm> FMainForm;
};

// The one application object, created by the program entry.
extern TApplication* Application;

// Runs a handler called from a window procedure: through Application->Guarded, or, when there is
// no application object, with what escapes reported on stderr. Nothing escapes it: an exception
// must not unwind through the system's frames of a window procedure.
void RunGuarded(const std::function<void()>& Handler);

class EDisplayError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
