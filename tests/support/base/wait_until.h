#pragma once

#include <chrono>
#include <functional>

// Checks Condition every millisecond until it holds or Limit has passed; true when it held. The
// last check comes after the limit, so that a condition that holds by then counts. Tests wait with
// it on what they need to have happened, in place of a sleep.
bool WaitUntil(const std::function<bool()>& Condition, std::chrono::milliseconds Limit = std::chrono::seconds(5));
