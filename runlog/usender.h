#pragma once

// The unit USender: the run log. Everything the program reports goes as UDP datagrams, one per call,
// to a log listener at 127.0.0.1:19800, through the one endpoint LogSender.

#include <string>

#include "sender.h"

// The unit's start step: starts Winsock, creates LogSender aimed at 127.0.0.1:19800, opens it for
// that target alone (bound to 127.0.0.1 on a port the system picks, connected to the listener) and
// sends the start marker "<!>\r\n". Main thread, before any other thread logs.
void USenderStart();

// The unit's stop step: ends logging (from here on LogRaw and LogLine do nothing, on every thread),
// sends the stop line "[" + executable name + "] stop @ " + time stamp + CR LF as the last datagram,
// frees LogSender and cleans up Winsock. Main thread.
void USenderStop();

// For an end that cannot wait for the stop step (the process is about to exit at once): ends
// logging and sends the stop line as the last datagram, unless the stop step has already done so.
// Any thread.
void USenderStopAtOnce();

// The run log's endpoint from the start step to the stop step, null outside them. Main thread only:
// other threads log through LogRaw and LogLine.
TSender* LogSender();

// Sends Text as one datagram, nothing added. Any thread, also several at once; does nothing before
// the start step and after the stop step.
void LogRaw(const std::string& Text);

// Sends "[" + time stamp + "] " + Text + CR LF as one datagram. As LogRaw for threads and steps.
void LogLine(const std::string& Text);
