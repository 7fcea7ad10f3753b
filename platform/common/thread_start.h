#pragma once

#include <functional>
#include <string>
#include <thread>

// Starts Body on a thread of its own, named Name (the first 15 bytes, as the system's tools show
// it) from its start, with every signal that the process receives from outside blocked, so that
// those reach only the threads that wait for them. Throws std::system_error as std::thread does.
std::thread StartThread(const std::string& Name, std::function<void()> Body);
