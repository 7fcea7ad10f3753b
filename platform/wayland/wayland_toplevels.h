#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Other programs' native windows on the Wayland compositor named by WAYLAND_DISPLAY, found and asked
// to close through the wlr foreign-toplevel management protocol, where the compositor offers it
// (sway, wayfire, labwc do; GNOME, weston and cage do not). XWayland's windows are listed there too,
// with their X11 class as the app id.
//
// For each text of AppIds, the first window (in the order the compositor lists them) whose app id
// equals it byte for byte, and for each text of Titles the first whose title equals it, is asked to
// close, each window once; nothing waits for a window to close. Returns how many were asked, once
// the compositor has read the requests. Nothing is asked, and 0 returned, without WAYLAND_DISPLAY,
// with a compositor that lacks the protocol, or one that does not answer in time.
//
// Each call makes its own connection, so any thread may call at any time, several at once. A
// compositor that has stopped answering holds a call for at most AnswerLimitMs.
std::size_t CloseWaylandToplevels(const std::vector<std::string>& AppIds, const std::vector<std::string>& Titles);

// The bound on one call. A compositor that answers takes well under ten milliseconds for the whole
// exchange (connect, list, close); the limit is far above that and yet a small share of the four
// seconds that an end after a signal may take, during which the players are asked to close too.
inline constexpr int AnswerLimitMs = 500;
