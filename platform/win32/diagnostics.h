#pragma once

#include <string>

// One line for the operator in the Application event log (source "quelt") and on the standard error
// handle (where there is one: a console, a redirection, a service wrapper's log): "quelt: " + Line.
// Written in one call, so lines of several threads never mix. Any thread. Only for conditions the
// run log does not show.
void Diagnose(const std::string& Line);
