#pragma once

#include "form_layout.h"

// The main window's layout: the picture and its right-click menu.

inline constexpr TMenuItemLayout fmIndexPopupMenu[] = {
    {"nuiLogView", "查看运行日志"},  // view the run log
    {"nuiLine2342", "-"},
    {"nuiRefresh", "刷新(&R)"},  // refresh
    {"nuiMini", "最小化(&N)"},   // minimize
    {"nuiLine09234", "-"},
    {"nuiExit", "退出(&X)"},  // exit
};

inline constexpr TFormLayout fmIndexLayout{
    .Name = "fmIndex",
    .ClassName = "TfmIndex",
    .Caption = "fmIndex",
    .Left = 0,
    .Top = 0,
    .ClientWidth = 770,
    .ClientHeight = 506,
    .Color = 0x000000,
    .ImageName = "imgMain",
    .Picture = "background.jpg",
    .PopupMenuName = "mnuPopup",
    .PopupMenu = fmIndexPopupMenu,
};
