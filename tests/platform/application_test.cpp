#include "application.h"

#include <stdexcept>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(TApplication, AnExceptionEscapingAHandlerShowsTheErrorBoxAndTheProgramGoesOn) {
  TApplication application;
  application.Initialize();

  // The error box is modal: a timer closes it once it shows and keeps what it said.
  QString shown;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown = box->text();
      box->accept();
    }
  });
  closer.start(5);
  bool after = false;
  application.Guarded([] { throw std::runtime_error("tables are gone"); });
  application.Guarded([&] { after = true; });
  EXPECT_EQ(shown, QStringLiteral("tables are gone"));
  EXPECT_TRUE(after);
}

}  // namespace

int main(int argc, char** argv) {
  // The toolkit is needed, a screen is not.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
