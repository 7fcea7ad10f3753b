#include "form.h"

#include <QCloseEvent>
#include <QKeyEvent>

#include "application.h"

TForm::TForm(QWidget* Parent) : QWidget(Parent, Qt::Window | Qt::FramelessWindowHint) {}

void TForm::Close() { close(); }

void TForm::KeyPress(char&) {}

void TForm::closeEvent(QCloseEvent* Event) {
  if (Application != nullptr && Application->MainForm() == this) Application->Terminate();
  Event->accept();
}

void TForm::keyPressEvent(QKeyEvent* Event) {
  const QByteArray text = Event->text().toLocal8Bit();
  if (text.isEmpty()) {
    QWidget::keyPressEvent(Event);
    return;
  }
  char key = text.at(0);
  if (Application != nullptr) Application->Guarded([&] { KeyPress(key); });
  else KeyPress(key);
}
