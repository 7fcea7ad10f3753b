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

// A connection to 127.0.0.1 at Port, blocking and close-on-exec, or -1.
int ConnectToLoopback(unsigned short Port);

// Sends Count copies of Line on a new connection to 127.0.0.1 at Port, in one go, without the empty
// line that would end the reading; returns the connection (-1 when none was made).
int SendMany(unsigned short Port, const std::string& Line, int Count);
