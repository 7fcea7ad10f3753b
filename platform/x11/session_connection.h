#pragma once

class TXConnection;

// The X connection of the calling thread's innermost TWindowSession; null on a thread without one.
TXConnection* SessionConnection();
