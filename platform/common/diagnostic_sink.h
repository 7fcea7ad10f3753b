#pragma once

#include <string>

#include "diagnostics.h"

// Where this system keeps the operator's lines: writes one finished line, Text without the
// "quelt: " prefix and without a line end (already escaped and limited by Diagnose: it holds no
// control byte), in one call. Any thread; called by Diagnose only.
void WriteDiagnosticLine(TDiagnosticKind Kind, const std::string& Text);
