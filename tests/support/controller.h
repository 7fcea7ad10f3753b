#pragma once

#include <chrono>
#include <string>

// A controller: connects to 127.0.0.1:Port, sends Request (in one piece), and reads until the peer
// closes or the time is up. Returns what arrived.
std::string Converse(unsigned short Port, const std::string& Request, std::chrono::milliseconds TimeOut);
