#pragma once

#include <QWidget>

// A top-level window without border or caption. Closing it by any route (a close request of the
// window manager or of another client, or Close) asks the application to terminate: the window is
// destroyed later, by the end of the program, never merely hidden.
class TForm : public QWidget {
public:
  explicit TForm(QWidget* Parent = nullptr);

  // The window's close operation. Main thread.
  void Close();

protected:
  // A character typed while the window has the keyboard focus; it may be changed by reference.
  virtual void KeyPress(char& Key);

  void closeEvent(QCloseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
};
