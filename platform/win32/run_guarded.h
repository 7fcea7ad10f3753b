#pragma once

#include <functional>

// Runs a handler called from a window procedure: through Application->Guarded, or, when there is
// no application object, with what escapes reported on stderr. Nothing escapes it: an exception
// must not unwind through the system's frames of a window procedure. Main thread.
void RunGuarded(const std::function<void()>& Handler);
