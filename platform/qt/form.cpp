#include "form.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QWidget>

#include "application.h"
#include "image.h"
#include "menu.h"

// The toolkit's window of a form: it hands closing and typed characters to the form.
class TFormWidget : public QWidget {
public:
  explicit TFormWidget(TForm& Form) : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), FForm(Form) {}

protected:
  void closeEvent(QCloseEvent* Event) override {
    if (Application != nullptr && Application->MainForm() == &FForm) Application->Terminate();
    Event->accept();
  }

  void keyPressEvent(QKeyEvent* Event) override {
    const QByteArray text = Event->text().toLocal8Bit();
    if (text.isEmpty()) {
      QWidget::keyPressEvent(Event);
      return;
    }
    char key = text.at(0);
    if (Application != nullptr) Application->Guarded([&] { FForm.KeyPress(key); });
    else FForm.KeyPress(key);
  }

private:
  TForm& FForm;
};

TForm::TForm(const TFormLayout& Layout) : FWidget(std::make_unique<TFormWidget>(*this)) {
  // The toolkit gives all windows of the process one WM_CLASS, whose class part is the application's
  // name; set before the window is made, that is the form's class.
  QCoreApplication::setApplicationName(QString::fromUtf8(Layout.ClassName));
  QWidget& window = *FWidget;
  window.setObjectName(QString::fromUtf8(Layout.Name));
  window.setWindowTitle(QString::fromUtf8(Layout.Caption));
  window.setGeometry(Layout.Left, Layout.Top, Layout.ClientWidth, Layout.ClientHeight);
  QPalette palette = window.palette();
  palette.setColor(QPalette::Window, QColor::fromRgb(Layout.Color));
  window.setPalette(palette);
  window.setAutoFillBackground(true);

  // The picture always covers the whole client area.
  auto* fill = new QVBoxLayout(&window);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->setSpacing(0);
  FImage = new TImage(&window);
  FImage->setObjectName(QString::fromUtf8(Layout.ImageName));
  fill->addWidget(FImage);

  FPopupMenu = std::make_unique<TPopupMenu>(Layout.PopupMenuName, Layout.PopupMenu, &window);
  FImage->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(FImage, &QWidget::customContextMenuRequested, FImage, [this] { FPopupMenu->PopupAtMouse(); });
  FImage->SetPicture(TakeDecodedPicture(Layout.Picture));
}

// The menu goes before the window that parents it.
TForm::~TForm() { FPopupMenu.reset(); }

void TForm::Close() { FWidget->close(); }

TMenuItem* TForm::MenuItem(const std::string& Name) const { return FPopupMenu->Item(Name); }

QWidget* TForm::Widget() const { return FWidget.get(); }

void TForm::KeyPress(char&) {}
