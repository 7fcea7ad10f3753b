#include <QAction>
#include <QApplication>
#include <QMenu>

#include <gtest/gtest.h>

#include "image.h"
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#include "ui_fmindex.h"
#pragma GCC diagnostic pop

namespace {

TEST(WindowLayout, MenuHasTheSixRowsInOrderWithTheirCaptionsAndAccessLetters) {
  QWidget form;
  Ui::fmIndex layout;
  layout.setupUi(&form);

  EXPECT_EQ(form.windowTitle(), QStringLiteral("fmIndex"));
  EXPECT_EQ(form.palette().color(QPalette::Window), QColor(Qt::black));
  EXPECT_EQ(layout.imgMain->contextMenuPolicy(), Qt::CustomContextMenu);

  struct TRow {
    QAction* Item;
    const char* Caption;  // UTF-8; empty for a separator
  };
  const TRow rows[] = {
      {layout.nuiLogView, "查看运行日志"}, {layout.nuiLine2342, ""}, {layout.nuiRefresh, "刷新(&R)"},
      {layout.nuiMini, "最小化(&N)"},     {layout.nuiLine09234, ""}, {layout.nuiExit, "退出(&X)"},
  };
  const QList<QAction*> actions = layout.mnuPopup->actions();
  ASSERT_EQ(actions.size(), 6);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(actions[i], rows[i].Item);
    EXPECT_EQ(actions[i]->isSeparator(), *rows[i].Caption == '\0');
    EXPECT_EQ(actions[i]->text(), QString::fromUtf8(rows[i].Caption));
    EXPECT_TRUE(actions[i]->isEnabled());
    EXPECT_TRUE(actions[i]->isVisible());
    EXPECT_FALSE(actions[i]->isCheckable());
    EXPECT_TRUE(actions[i]->shortcut().isEmpty());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The layout needs the toolkit but no screen.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
