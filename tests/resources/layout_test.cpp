#include <QAction>
#include <QApplication>
#include <QMenu>

#include <gtest/gtest.h>

#include "fmindex_layout.h"
#include "form_widget.h"
#include "image_widget.h"
#include "menu_widget.h"

namespace {

TEST(WindowLayout, MenuHasTheSixRowsInOrderWithTheirCaptionsAndAccessLetters) {
  const TForm form(fmIndexLayout);
  const QWidget& window = form.State().Window;
  EXPECT_EQ(window.windowTitle(), QStringLiteral("fmIndex"));
  // The class part of the window's WM_CLASS.
  EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("TfmIndex"));
  EXPECT_EQ(window.palette().color(QPalette::Window), QColor(Qt::black));
  EXPECT_EQ(window.size(), QSize(770, 506));
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
  ASSERT_NE(form.Image(), nullptr);
  EXPECT_EQ(form.Image()->State().Widget.objectName(), QStringLiteral("imgMain"));
  EXPECT_EQ(form.Image()->State().Widget.contextMenuPolicy(), Qt::CustomContextMenu);

  struct TRow {
    const char* Name;
    const char* Caption;  // UTF-8; empty for a separator
  };
  const TRow rows[] = {
      {"nuiLogView", "查看运行日志"}, {"nuiLine2342", ""}, {"nuiRefresh", "刷新(&R)"},
      {"nuiMini", "最小化(&N)"},     {"nuiLine09234", ""}, {"nuiExit", "退出(&X)"},
  };
  ASSERT_NE(form.PopupMenu(), nullptr);
  EXPECT_EQ(form.PopupMenu()->Name(), "mnuPopup");
  const QList<QAction*> actions = form.PopupMenu()->State().Menu.actions();
  ASSERT_EQ(actions.size(), 6);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const TMenuItem* item = form.MenuItem(rows[i].Name);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item, form.PopupMenu()->Items()[static_cast<std::size_t>(i)].get());
    EXPECT_EQ(item->IsLine(), *rows[i].Caption == '\0');
    EXPECT_EQ(actions[i]->objectName(), QString::fromUtf8(rows[i].Name));
    EXPECT_EQ(actions[i]->isSeparator(), *rows[i].Caption == '\0');
    EXPECT_EQ(actions[i]->text(), QString::fromUtf8(rows[i].Caption));
    EXPECT_TRUE(actions[i]->isEnabled());
    EXPECT_TRUE(actions[i]->isVisible());
    EXPECT_FALSE(actions[i]->isCheckable());
    EXPECT_TRUE(actions[i]->shortcut().isEmpty());
  }
  EXPECT_EQ(form.MenuItem("nuiNoSuchRow"), nullptr);
}

TEST(WindowLayout, ARowFiresItsClickHandlerWithItselfAsSender) {
  const TForm form(fmIndexLayout);
  TMenuItem* exit = form.MenuItem("nuiExit");
  ASSERT_NE(exit, nullptr);
  std::vector<TObject*> senders;
  exit->OnClick = [&](TObject* Sender) { senders.push_back(Sender); };
  form.PopupMenu()->State().Menu.actions().back()->trigger();
  EXPECT_EQ(senders, std::vector<TObject*>{exit});
  // A row without a handler does nothing when clicked.
  form.PopupMenu()->State().Menu.actions().front()->trigger();
  EXPECT_EQ(senders.size(), 1u);
}

}  // namespace

int main(int argc, char** argv) {
  // The layout needs the toolkit but no screen.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
