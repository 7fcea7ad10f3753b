#pragma once

// What a service manager hears of the running program. quelt runs on Windows as a program of the
// user's logon (started from the Startup folder or a scheduled task), which no service manager
// watches, so there is no one to tell: a notice sends nothing. Owning thread only.
class TServiceNotice {
public:
  TServiceNotice() = default;
  TServiceNotice(const TServiceNotice&) = delete;
  TServiceNotice& operator=(const TServiceNotice&) = delete;
};
