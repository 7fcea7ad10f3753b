#include "rsyslog_daemon.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "loopback.h"
#include "wait_until.h"

using namespace std::chrono_literals;

std::string ReadFile(const std::string& Path) {
  std::ifstream file(Path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string Rewritten(std::string Text, const std::string& From, const std::string& To, std::size_t Times) {
  std::size_t found = 0;
  for (std::size_t at = Text.find(From); at != std::string::npos; at = Text.find(From, at + To.size())) {
    Text.replace(at, From.size(), To);
    ++found;
  }
  EXPECT_EQ(found, Times) << "\"" << From << "\" in the shipped file";
  return Text;
}

std::string ScreenDropIn(const std::string& LogFile, const std::string& Collector) {
  std::string dropIn = Rewritten(ReadFile(QUELT_SOURCE_DIR "/packaging/rsyslog/quelt.conf"),
                                 "file=\"/var/log/quelt.log\"", "file=\"" + LogFile + "\"");
  if (Collector.empty()) return dropIn;
  dropIn = Rewritten(dropIn, "  # action(type=\"omfwd\"", "  action(type=\"omfwd\"");
  dropIn = Rewritten(dropIn, "\n  #        ", "\n         ", 3);
  return Rewritten(dropIn, "collector.example.org", Collector);
}

std::string CollectorConfig(const std::string& Folder) {
  const std::string shipped = ReadFile(QUELT_SOURCE_DIR "/packaging/rsyslog/quelt-collector.conf");
  return Rewritten(Rewritten(shipped, "string=\"/var/log/quelt/", "string=\"" + Folder + "/quelt/"),
                   "file=\"/var/log/quelt-screens.log\"", "file=\"" + Folder + "/quelt-screens.log\"");
}

bool Bound(int Type, unsigned short Port) {
  const int s = socket(AF_INET, Type | SOCK_CLOEXEC, 0);
  const sockaddr_in address = loopback::Address(Port);
  const bool taken = bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno == EADDRINUSE;
  close(s);
  return taken;
}

TRsyslogd::TRsyslogd(const TNetworkNamespace& Space, const std::string& HostName, const std::string& Folder,
                     const std::string& Included, int Type, unsigned short Port) {
  std::ofstream(Folder + "/included.conf") << Included;
  std::ofstream(Folder + "/rsyslog.conf") << "global(workDirectory=\"" << Folder << "\")\n"
                                          << "include(file=\"" << Folder << "/included.conf\")\n";
  TInNamespace inSpace(Space);
  FProcess = std::make_unique<TChildProcess>(std::vector<std::string>{
      "unshare", "--uts", "sh", "-c", "hostname \"$0\" && exec rsyslogd -n -f \"$1\" -i \"$2\"", HostName,
      Folder + "/rsyslog.conf", Folder + "/rsyslogd.pid"});
  EXPECT_TRUE(WaitUntil([&] { return Bound(Type, Port) || !FProcess->Running(); }, 15s) && FProcess->Running())
      << "rsyslogd did not start: " << FProcess->Stderr();
}

std::string TRsyslogd::Stop() {
  EXPECT_TRUE(FProcess->Running()) << "rsyslogd ended by itself: " << FProcess->Stderr();
  FProcess->Signal(SIGTERM);
  const auto status = FProcess->WaitForExit(15s);
  EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "rsyslogd did not end in order";
  return FProcess->Stderr();
}
