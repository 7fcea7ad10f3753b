#include "xvfb_server.h"

#include <cstdlib>
#include <stdexcept>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

TXvfbServer::TXvfbServer() {
  int ready[2];
  if (pipe(ready) != 0) throw std::runtime_error("pipe");
  FPid = fork();
  if (FPid == 0) {
    close(ready[0]);
    const std::string fd = std::to_string(ready[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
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

TXvfbServer& SharedXvfb() {
  static TXvfbServer server;
  setenv("DISPLAY", server.Display().c_str(), 1);
  return server;
}
