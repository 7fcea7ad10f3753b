#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "child_process.h"
#include "network_namespace.h"

// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::string& Path);

// Text with each From replaced by To; the shipped files are only rewritten where they say so, and
// a rewrite that does not find From exactly Times times is a test failure.
std::string Rewritten(std::string Text, const std::string& From, const std::string& To, std::size_t Times = 1);

// The system log drop-in as shipped, with its file at LogFile; with a Collector address, its
// commented forwarding part taken in as the drop-in tells an operator to, aimed there.
std::string ScreenDropIn(const std::string& LogFile, const std::string& Collector = "");

// The collector's file as shipped, writing under Folder what it writes under /var/log: the screens'
// files into Folder/quelt/ and the file of all screens as Folder/quelt-screens.log.
std::string CollectorConfig(const std::string& Folder);

// One rsyslogd of the test's own, in a folder of its own: its configuration sets the work folder
// there and includes Included. It runs in Space under a host name of its own (a UTS namespace), in
// the foreground, and is ready once its input's port (Type, Port) is bound on 127.0.0.1.
class TRsyslogd {
public:
  TRsyslogd(const TNetworkNamespace& Space, const std::string& HostName, const std::string& Folder,
            const std::string& Included, int Type, unsigned short Port);

  // Ends it in order, so that it has written what it took; returns what it printed. It must have
  // run until then.
  std::string Stop();

private:
  std::unique_ptr<TChildProcess> FProcess;
};

// Whether a socket of that type is bound to 127.0.0.1 at Port in the calling thread's namespace:
// then a bind of the test's own fails.
bool Bound(int Type, unsigned short Port);
