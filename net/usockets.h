#pragma once

// The unit USockets: blocking socket components over the socket compat layer, with a listening
// socket whose accept thread hands each connection to a pooled worker thread.

#include "base_socket.h"
#include "client_socket_thread.h"
#include "custom_server_socket.h"
#include "custom_socket.h"
#include "custom_win_socket.h"
#include "server_socket.h"
#include "server_socket_thread.h"
#include "socket_types.h"
#include "str_to_int.h"

// Start Winsock (version 1.1) and clean it up. Each raises ESocketError naming the failed call.
void StartWinsock();
void StopWinsock();

// The unit's start and stop steps, for the unit table; main thread. They keep the unit's start
// count: the start step starts Winsock when the count goes from 0 to -1, the stop step cleans it up
// when the count goes from -1 back to 0, so each runs at most once per start.
void USocketsStart();
void USocketsStop();
