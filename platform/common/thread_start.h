#pragma once

#include <functional>
#include <string>
#include <thread>

// Starts Body on a thread of its own, named Name from its start where the system keeps thread names
// (Linux shows the first 15 bytes; Windows 10 and later). On Linux every signal that the process
// receives from outside is blocked in it, so those reach only the threads that wait for them; Windows
// delivers no signals to threads. Throws std::system_error as std::thread does. Any thread.
std::thread StartThread(const std::string& Name, std::function<void()> Body);
