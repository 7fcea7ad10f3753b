#include "screen_on.h"

#include <windows.h>

// The thread's execution state: the display and the system are required while quelt shows its
// window, so that the idle timers of the power plan neither turn the display off nor put the machine
// to sleep. The state belongs to the calling thread, the main one, and the system clears it when that
// thread ends, so a killed quelt holds nothing. The power plan may still turn the display off where
// a policy forbids programs to keep it on.
struct TScreenOn::TParts {
  TParts() : Held(SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED) != 0) {}
  ~TParts() {
    if (Held) SetThreadExecutionState(ES_CONTINUOUS);
  }
  TParts(const TParts&) = delete;
  TParts& operator=(const TParts&) = delete;

  const bool Held;
};

TScreenOn::TScreenOn() : FParts(std::make_unique<TParts>()) {
  if (FParts->Held) FMeans.emplace_back("execution-state");
}

TScreenOn::~TScreenOn() = default;
