#include "vanishing_display.h"

#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "silent_display.h"

TVanishingDisplay::TVanishingDisplay(const std::string& Server)
    : FServerPath("/tmp/.X11-unix/X" + Server.substr(Server.find(':') + 1)) {
  FListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (FListener < 0 || pipe2(FStop, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a vanishing display");
  FName = ListenAsDisplay(FListener);
  FRelay = std::thread(&TVanishingDisplay::Relay, this);
}

TVanishingDisplay::~TVanishingDisplay() {
  const char stop = 1;
  // Dropped on purpose if it fails: the pipe is empty and ours, so it cannot.
  (void)!write(FStop[1], &stop, 1);
  FRelay.join();
  close(FStop[0]);
  close(FStop[1]);
  if (FListener >= 0) close(FListener);
}

void TVanishingDisplay::Relay() {
  pollfd first[2] = {{FListener, POLLIN, 0}, {FStop[0], POLLIN, 0}};
  while (poll(first, 2, -1) < 0 || (first[0].revents | first[1].revents) == 0) {
  }
  if ((first[1].revents & POLLIN) != 0) return;
  const int client = accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
  // Gone: whoever connects from now on is refused.
  close(FListener);
  FListener = -1;
  const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  FServerPath.copy(address.sun_path, sizeof address.sun_path - 1);
  if (client >= 0 && server >= 0 && connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    pollfd ends[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {FStop[0], POLLIN, 0}};
    char buffer[65536];
    bool open = true;
    while (open && poll(ends, 3, -1) >= 0 && (ends[2].revents & POLLIN) == 0) {
      for (int from = 0; from < 2 && open; ++from) {
        if (ends[from].revents == 0) continue;
        const ssize_t got = read(ends[from].fd, buffer, sizeof buffer);
        open = got > 0 && write(ends[1 - from].fd, buffer, static_cast<size_t>(got)) == got;
      }
    }
  }
  if (client >= 0) close(client);
  if (server >= 0) close(server);
}
