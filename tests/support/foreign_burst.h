#pragma once

// What a foreign sender sends, the same on every system (foreign_sender_*.cpp).

#include <string_view>

namespace foreign_burst {

using namespace std::string_view_literals;

// What a listener that took them would mistake for a run of its own: each kind of the run log's
// datagrams, for quelt (by the name the run log gives it on this system) and for the run-log
// tests, and the text of the listener's probe. Constant data, so that a child after a fork reads it.
inline constexpr std::string_view Texts[] = {
    "<!>\r\n"sv,
    "[2000-01-01 00:00:00] OPEN foreign.ppt\r\n"sv,
    "\r\n"sv,
    "probe"sv,
#if defined(_WIN32)
    "[quelt.exe] stop @ 2000-01-01 00:00:00\r\n"sv,
#else
    "[quelt] stop @ 2000-01-01 00:00:00\r\n"sv,
#endif
    "[runlog_tests] stop @ 2000-01-01 00:00:00\r\n"sv,
};
// The texts are sent this many times a burst.
inline constexpr int Rounds = 4;

}  // namespace foreign_burst
