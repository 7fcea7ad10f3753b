#include "form.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "application.h"
#include "form_widget.h"
#include "image_widget.h"
#include "menu_widget.h"

TFormWidget::TFormWidget(TForm::TState& Form) : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), FForm(Form) {}

void TFormWidget::closeEvent(QCloseEvent* Event) {
  if (Application != nullptr && Application->MainForm() == &FForm.Form) Application->Terminate();
  Event->accept();
}

void TFormWidget::keyPressEvent(QKeyEvent* Event) {
  const QByteArray text = Event->text().toLocal8Bit();
  if (text.isEmpty()) {
    QWidget::keyPressEvent(Event);
    return;
  }
  char key = text.at(0);
  if (Application != nullptr) Application->Guarded([&] { FForm.KeyPress(key); });
  else FForm.KeyPress(key);
}

TForm::TState::TState(TForm& Owner, const TFormLayout& Layout) : Form(Owner), Window(*this) {
  // Set before the window is made, the application's name is the form's class.
  QCoreApplication::setApplicationName(QString::fromUtf8(Layout.ClassName));
  Window.setObjectName(QString::fromUtf8(Layout.Name));
  Window.setWindowTitle(QString::fromUtf8(Layout.Caption));
  Window.setGeometry(Layout.Left, Layout.Top, Layout.ClientWidth, Layout.ClientHeight);
  QPalette palette = Window.palette();
  palette.setColor(QPalette::Window, QColor::fromRgb(Layout.Color));
  Window.setPalette(palette);
  Window.setAutoFillBackground(true);

  // The picture always covers the whole client area; the layout makes it a child of the window.
  auto* fill = new QVBoxLayout(&Window);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->setSpacing(0);
  Image = std::make_unique<TImage>();
  TImageWidget& picture = Image->State().Widget;
  picture.setObjectName(QString::fromUtf8(Layout.ImageName));
  fill->addWidget(&picture);

  PopupMenu = std::make_unique<TPopupMenu>(Layout.PopupMenuName, Layout.PopupMenu, this);
  picture.setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(&picture, &QWidget::customContextMenuRequested, &picture, [this] { PopupMenu->PopupAtMouse(); });
  picture.SetPicture(TakeDecodedPicture(Layout.Picture));
}

TForm::TState::~TState() = default;

TForm::TForm(const TFormLayout& Layout) : FState(std::make_unique<TState>(*this, Layout)) {}

TForm::~TForm() = default;

void TForm::Close() { FState->Window.close(); }

TImage* TForm::Image() const { return FState->Image.get(); }

TPopupMenu* TForm::PopupMenu() const { return FState->PopupMenu.get(); }
