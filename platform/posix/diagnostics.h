#pragma once

#include <string>

// One line for the operator on stderr (the journal, under systemd): "quelt: " + Line. Written in
// one call, so lines of several threads never mix. Any thread. Only for conditions the run log does
// not show; an ordinary command prints nothing.
void Diagnose(const std::string& Line);
