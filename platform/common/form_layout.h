#pragma once

#include <cstdint>
#include <span>

// A window's stored layout, as the class library keeps it with the executable: written once, and
// turned by each UI backend into its own window and menu.

// One row of a popup menu. Captions are UTF-8 and keep their '&' access letter as written (no
// letters are added); the caption "-" makes the row a separator.
struct TMenuItemLayout {
  const char* Name;
  const char* Caption;
};

// A window without border that opens maximized, filled by one picture (aligned to the whole client
// area and stretched, its aspect ratio not kept) whose right-click menu is the popup menu.
struct TFormLayout {
  const char* Name;
  // The window's class, as other programs look the window up by it (the Win32 window class; on
  // X11 the class part of WM_CLASS).
  const char* ClassName;
  const char* Caption;
  int Left, Top, ClientWidth, ClientHeight;  // the bounds when not maximized
  std::uint32_t Color;                       // 0xRRGGBB, where the picture is not drawn
  const char* ImageName;
  const char* Picture;  // the built-in picture's resource name
  const char* PopupMenuName;
  std::span<const TMenuItemLayout> PopupMenu;  // the rows in order
};
