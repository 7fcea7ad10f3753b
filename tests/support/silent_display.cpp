#include "silent_display.h"
#include "loopback.h"

#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

std::string ListenAsDisplay(int Listener) {
  for (int number = 100; number < 900; ++number) {
    const sockaddr_in address = loopback::Address(6000 + number);
    if (bind(Listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      if (listen(Listener, 64) != 0) break;
      return "127.0.0.1:" + std::to_string(number);
    }
  }
  throw std::runtime_error("cannot listen as a display on 127.0.0.1");
}

TSilentDisplay::TSilentDisplay(bool Accepting) {
  FListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (FListener < 0 || pipe2(FStop, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a silent display");
  FName = ListenAsDisplay(FListener);
  if (Accepting) FAcceptor = std::thread(&TSilentDisplay::Accept, this);
}

TSilentDisplay::~TSilentDisplay() {
  if (FAcceptor.joinable()) {
    const char stop = 1;
    // Dropped on purpose if it fails: the pipe is empty and ours, so it cannot.
    (void)!write(FStop[1], &stop, 1);
    FAcceptor.join();
  }
  for (int held : FHeld) close(held);
  close(FStop[0]);
  close(FStop[1]);
  close(FListener);
}

void TSilentDisplay::Accept() {
  pollfd wait[2] = {{FListener, POLLIN, 0}, {FStop[0], POLLIN, 0}};
  while (poll(wait, 2, -1) >= 0 && (wait[1].revents & POLLIN) == 0) {
    if ((wait[0].revents & POLLIN) == 0) continue;
    const int connection = accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection >= 0) FHeld.push_back(connection);
  }
}
