#include "xvfb_server.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

TXvfbServer::TXvfbServer() : TXvfbServer(std::string()) {}

TXvfbServer::TXvfbServer(const std::string& ConnectionLog, const std::vector<std::string>& Extra)
    : FConnectionLog(ConnectionLog) {
  int ready[2];
  if (pipe(ready) != 0) throw std::runtime_error("pipe");
  const int log = ConnectionLog.empty() ? -1 : open(ConnectionLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (!ConnectionLog.empty() && log < 0) throw std::runtime_error("cannot write " + ConnectionLog);
  const std::string fd = std::to_string(ready[1]);
  std::vector<const char*> arguments{"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten",
                                     "tcp", "-noreset"};
  // The audit of level 2 reports each client let in on the server's standard error.
  if (log >= 0) arguments.insert(arguments.end(), {"-audit", "2"});
  for (const std::string& argument : Extra) arguments.push_back(argument.c_str());
  arguments.push_back(nullptr);
  FPid = fork();
  if (FPid == 0) {
    close(ready[0]);
    if (log >= 0) dup2(log, 2);
    execvp(arguments[0], const_cast<char* const*>(arguments.data()));
    _exit(127);
  }
  close(ready[1]);
  if (log >= 0) close(log);
  // Xvfb writes the display number it took once it accepts connections.
  std::string number;
  pollfd wait{ready[0], POLLIN, 0};
  char c;
  while (poll(&wait, 1, 10000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
  close(ready[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  FDisplay = ":" + number;
}

TXvfbServer::~TXvfbServer() {
  if (FPid > 0) {
    kill(FPid, SIGTERM);
    waitpid(FPid, nullptr, 0);
  }
}

int TXvfbServer::ConnectionsLogged(pid_t Client) const {
  if (FConnectionLog.empty()) return 0;
  // "AUDIT: <date>: <server pid>: client 3 connected from local host ( uid=0 gid=0 pid=1234 )"
  const std::string from = " pid=" + std::to_string(Client) + " )";
  std::ifstream log(FConnectionLog);
  int count = 0;
  for (std::string line; std::getline(log, line);)
    if (line.find(" connected from ") != std::string::npos && line.find(from) != std::string::npos) ++count;
  return count;
}

TXvfbServer& SharedXvfb() {
  static TXvfbServer server;
  setenv("DISPLAY", server.Display().c_str(), 1);
  return server;
}

TStoppedServer::TStoppedServer(const TXvfbServer& Server) : FPid(Server.Pid()) {
  if (kill(FPid, SIGSTOP) != 0) throw std::runtime_error("cannot stop the X server");
  // The signal is taken once the process shows as stopped.
  for (int i = 0; i < 2000; ++i) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(FPid), &info, WSTOPPED | WNOHANG | WNOWAIT) == 0 && info.si_pid == FPid) return;
    usleep(1000);
  }
  kill(FPid, SIGCONT);
  throw std::runtime_error("the X server did not stop");
}

TStoppedServer::~TStoppedServer() { kill(FPid, SIGCONT); }

TDisplayVariable::TDisplayVariable(const std::string& Name) {
  const char* previous = std::getenv("DISPLAY");
  FWasSet = previous != nullptr;
  if (FWasSet) FPrevious = previous;
  setenv("DISPLAY", Name.c_str(), 1);
}

TDisplayVariable::~TDisplayVariable() {
  if (FWasSet) setenv("DISPLAY", FPrevious.c_str(), 1);
  else unsetenv("DISPLAY");
}
