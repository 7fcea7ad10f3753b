#pragma once

#include <exception>

// The run time's default handler for an exception that ends the program or a stop step: one line
// on stderr with the exception's message. Any thread.
void ReportException(const std::exception_ptr& Exception);
