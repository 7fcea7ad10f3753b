#pragma once

// CloseToplevelsElsewhere (top_level_windows.h) on Linux: other programs' native windows on the
// Wayland compositor named by WAYLAND_DISPLAY, asked to close through the wlr foreign-toplevel
// management protocol, where the compositor offers it (sway, wayfire, labwc do; GNOME, weston and
// cage do not). XWayland's windows are listed there too, with their X11 class as the app id, which
// is the class a name is compared with; the windows come in the order the compositor lists them.
// It returns once the compositor has read the close requests. Nothing is asked, and 0 returned,
// without WAYLAND_DISPLAY, with a compositor that lacks the protocol, or one that does not answer
// in time.
//
// A compositor that has stopped answering holds a call for at most AnswerLimitMs. A compositor that
// answers takes well under ten milliseconds for the whole exchange (connect, list, close); the limit
// is far above that and yet a small share of the four seconds that an end after a signal may take,
// during which the players are asked to close too.
inline constexpr int AnswerLimitMs = 500;
