#include "application.h"

TApplication* Application = nullptr;

void TApplication::Guarded(const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (...) {
    ShowException(std::current_exception());
  }
}
