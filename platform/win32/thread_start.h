#pragma once

#include <functional>
#include <string>
#include <thread>

// Starts Body on a thread of its own. Windows delivers no signals to threads (a console's control
// events get a thread of their own), so nothing needs blocking; the name is not given to the
// system, whose call for it is missing before Windows 10. Throws std::system_error as std::thread
// does.
inline std::thread StartThread(const std::string&, std::function<void()> Body) { return std::thread(std::move(Body)); }
