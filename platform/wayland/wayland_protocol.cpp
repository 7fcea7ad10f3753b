// The protocol's interface tables as wayland-scanner writes them, in C, built as part of this C++
// library so that every build (the sanitizer and fuzz builds too) compiles them with its own
// compiler and options. Included after the protocol's header: its extern declarations give the
// tables the external linkage they have in C, where a const object of C++ would stay in this file.
// GCC then only notes that the visibility the code adds comes after that first declaration.

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
extern "C" {
#include "wlr-foreign-toplevel-management-unstable-v1-protocol.c"
}
#pragma GCC diagnostic pop
