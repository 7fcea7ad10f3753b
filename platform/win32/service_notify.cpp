#include "service_notify.h"

// No service manager watches a program of the user's logon: there is nothing to tell.
struct TServiceNotice::TState {};

TServiceNotice::TServiceNotice() = default;

TServiceNotice::~TServiceNotice() = default;
