#pragma once

#include <chrono>
#include <functional>

// Polls Condition every few milliseconds until it holds or the time is up; returns its last value.
bool WaitUntil(const std::function<bool()>& Condition, std::chrono::milliseconds TimeOut);
