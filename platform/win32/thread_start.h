#pragma once

#include <functional>
#include <string>
#include <thread>

// Starts Body on a thread of its own, named Name where the system keeps thread names (Windows 10
// and later; SetThreadDescription is looked up at run time, as earlier systems lack it). Windows
// delivers no signals to threads (a console's control events get a thread of their own), so
// nothing needs blocking. Throws std::system_error as std::thread does.
std::thread StartThread(const std::string& Name, std::function<void()> Body);
