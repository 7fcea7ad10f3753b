#pragma once

#include <chrono>
#include <string>

// A controller: connects to Address (IPv4 or IPv6, as text) at Port, sends Request (in one piece),
// and reads until the peer closes or the time is up. Returns what arrived: nothing when the
// connection was refused or not made within the time.
std::string Converse(const std::string& Address, unsigned short Port, const std::string& Request,
                     std::chrono::milliseconds TimeOut);

// The same to 127.0.0.1.
std::string Converse(unsigned short Port, const std::string& Request, std::chrono::milliseconds TimeOut);
