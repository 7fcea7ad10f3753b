#include "menu_handle.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "fmindex_layout.h"

namespace {

struct TRow {
  const char* Name;
  bool Separator;
  const wchar_t* Shown;  // what the system's menu holds, UTF-16
};

// The main window's rows as the system shows them: in order, the access letters as written.
constexpr TRow MainRows[] = {
    {"nuiLogView", false, L"\u67e5\u770b\u8fd0\u884c\u65e5\u5fd7"},  // 查看运行日志
    {"nuiLine2342", true, L""},
    {"nuiRefresh", false, L"\u5237\u65b0(&R)"},            // 刷新(&R)
    {"nuiMini", false, L"\u6700\u5c0f\u5316(&N)"},         // 最小化(&N)
    {"nuiLine09234", true, L""},
    {"nuiExit", false, L"\u9000\u51fa(&X)"},               // 退出(&X)
};

std::wstring ShownCaption(HMENU Menu, UINT Position) {
  wchar_t text[64] = L"";
  GetMenuStringW(Menu, Position, text, 64, MF_BYPOSITION);
  return text;
}

TEST(TPopupMenu, HoldsTheLayoutsRowsInOrderWithSeparatorsAndUtf16CaptionsWithTheirAccessLetters) {
  TPopupMenu menu(fmIndexLayout.PopupMenuName, fmIndexLayout.PopupMenu, nullptr);
  ASSERT_EQ(GetMenuItemCount(menu.State().Handle), static_cast<int>(std::size(MainRows)));
  ASSERT_EQ(menu.Items().size(), std::size(MainRows));
  for (UINT position = 0; position < std::size(MainRows); ++position) {
    const TRow& row = MainRows[position];
    SCOPED_TRACE(row.Name);
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE;
    ASSERT_TRUE(GetMenuItemInfoW(menu.State().Handle, position, TRUE, &info));
    EXPECT_EQ((info.fType & MFT_SEPARATOR) != 0, row.Separator);
    const TMenuItem& item = *menu.Items()[position];
    EXPECT_EQ(item.Name(), row.Name);
    EXPECT_EQ(item.IsLine(), row.Separator);
    EXPECT_EQ(info.wID, item.State().Command);
    if (!row.Separator) {
      EXPECT_EQ(ShownCaption(menu.State().Handle, position), row.Shown);
      EXPECT_EQ(info.fState & (MFS_DISABLED | MFS_CHECKED), 0u);  // enabled, not checked
    }
  }
}

TEST(TPopupMenu, FindsRowsByName) {
  TPopupMenu menu(fmIndexLayout.PopupMenuName, fmIndexLayout.PopupMenu, nullptr);
  EXPECT_EQ(menu.Name(), "mnuPopup");
  ASSERT_NE(menu.Item("nuiExit"), nullptr);
  EXPECT_EQ(menu.Item("nuiExit")->Caption(), "退出(&X)");
  EXPECT_EQ(menu.Item("nuiexit"), nullptr);
  EXPECT_EQ(menu.Item(""), nullptr);
}

TEST(TPopupMenu, AChosenRowFiresItsOwnHandlerOnlyAndRowsWithoutOneDoNothing) {
  TPopupMenu menu(fmIndexLayout.PopupMenuName, fmIndexLayout.PopupMenu, nullptr);
  TObject* exitSender = nullptr;
  int miniClicks = 0;
  menu.Item("nuiExit")->OnClick = [&](TObject* Sender) { exitSender = Sender; };
  menu.Item("nuiMini")->OnClick = [&](TObject*) { ++miniClicks; };

  EXPECT_TRUE(menu.State().Click(menu.Item("nuiExit")->State().Command));
  EXPECT_EQ(exitSender, menu.Item("nuiExit"));
  EXPECT_EQ(miniClicks, 0);
  // The view-log and refresh rows have no handler.
  EXPECT_TRUE(menu.State().Click(menu.Item("nuiRefresh")->State().Command));
  EXPECT_TRUE(menu.State().Click(menu.Item("nuiLogView")->State().Command));
  EXPECT_EQ(miniClicks, 0);
  // Identifiers of no row of this menu are not its choices.
  EXPECT_FALSE(menu.State().Click(0));
  EXPECT_FALSE(menu.State().Click(static_cast<UINT>(std::size(MainRows)) + 1));
}

TEST(TPopupMenu, AnExceptionEscapingAHandlerStopsThereWithoutAnApplication) {
  TPopupMenu menu(fmIndexLayout.PopupMenuName, fmIndexLayout.PopupMenu, nullptr);
  menu.Item("nuiMini")->OnClick = [](TObject*) { throw std::runtime_error("minimize failed"); };
  EXPECT_NO_THROW(menu.State().Click(menu.Item("nuiMini")->State().Command));
}

}  // namespace
