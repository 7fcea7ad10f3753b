#pragma once

#include <memory>

#include <QWidget>

#include "form.h"

// The toolkit's window of a form, frameless: it hands closing and typed characters to the form.
class TFormWidget : public QWidget {
public:
  explicit TFormWidget(TForm::TState& Form);

protected:
  void closeEvent(QCloseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

private:
  TForm::TState& FForm;
};

// A form on the toolkit: its window, the picture that fills it and the picture's menu. The
// toolkit gives all windows of the process one WM_CLASS, whose class part is the application's
// name: a form sets it to the layout's class.
struct TForm::TState {
  TState(TForm& Owner, const TFormLayout& Layout);
  ~TState();

  // The form's KeyPress, for its window.
  void KeyPress(char& Key) { Form.KeyPress(Key); }

  TForm& Form;
  TFormWidget Window;
  // Destroyed before the window that holds them.
  std::unique_ptr<TImage> Image;
  std::unique_ptr<TPopupMenu> PopupMenu;
};
