#pragma once

#include <string>

// The test binary's own mount namespace, with a private /tmp (XWayland and Xvfb take the first free
// X display there, and their socket folder), and its own network namespace with the loopback up
// (quelt's fixed ports, abstract sockets). The build and source trees stay reachable at their own
// paths, also where they lie below /tmp. Called by main() before any thread starts; CI runs as
// root, which may make them. False, with the reason, where they cannot be made.
bool EnterPrivateNamespaces(std::string& Reason);

// Empty once EnterPrivateNamespaces succeeded; else why the tests that need it skip.
const std::string& NamespaceProblem();
