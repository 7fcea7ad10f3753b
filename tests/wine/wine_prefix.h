#pragma once

#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_folder.h"

// A wine prefix for one test: a hard-linked copy of the Windows build's prepared prefix
// (prepare-prefix makes it on first use), with a wineserver of its own started in the network
// namespace of the thread that makes the object. Every Windows program of the prefix makes its
// sockets through that server, so they all live in that namespace. The destructor ends every
// process of the prefix, then the server, and removes the copy.
class TWinePrefix {
public:
  // Display is the X server the prefix's windows go to.
  explicit TWinePrefix(const std::string& Display);
  ~TWinePrefix();
  TWinePrefix(const TWinePrefix&) = delete;
  TWinePrefix& operator=(const TWinePrefix&) = delete;

  // Starts a Windows program (a Linux path, arguments as the program is to get them) in the prefix;
  // WineDebug replaces the WINEDEBUG that keeps wine quiet (e.g. "-all,+eventlog").
  std::unique_ptr<TChildProcess> Start(const std::vector<std::string>& Command, const std::string& WineDebug = "-all") const;
  // Runs a Windows console program to its end: its exit code and standard output.
  TCommandResult Run(const std::vector<std::string>& Command) const;
  // The prefix's wineserver, which holds the descriptors of every socket and file of its programs.
  pid_t ServerPid() const { return FServer->Pid(); }

  // The prefix's folder (the Linux path): drive_c/ and the registry files lie there.
  const std::string& Path() const { return FPrefix; }

private:
  TChildProcess::TEnvironment Environment(const std::string& WineDebug = "-all") const;

  TTempFolder FFolder{"wine-prefix"};
  std::string FPrefix = FFolder.Path() + "/prefix";
  std::string FDisplay;
  std::unique_ptr<TChildProcess> FServer;
};

// A word for a shell's command line, in single quotes.
std::string ShellQuoted(const std::string& Word);

// The name wine gives a Linux path: below the drive Z:, which is the root.
std::string WindowsPath(const std::string& LinuxPath);
