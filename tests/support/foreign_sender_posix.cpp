#include "foreign_sender.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <stdexcept>
#include <string_view>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foreign_burst.h"
#include "loopback.h"

// The sending process.
struct TForeignSender::TSender {
  pid_t Pid = -1;
};

namespace {

// The child's whole life. The parent may have threads, so only calls that are safe after such a
// fork are made: no allocation, no locks.
[[noreturn]] void SendUntilKilled(std::uint16_t Port, int Ready) {
  // Ends with the thread that started it, should the test die before it can end this process.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in target = loopback::Address(Port);
  const timespec pause{0, 1000000};
  for (bool first = true;; first = false) {
    for (int round = 0; round < foreign_burst::Rounds; ++round)
      for (const std::string_view text : foreign_burst::Texts)
        // A send the listener's full queue refuses is dropped on purpose: the next burst tries again.
        (void)sendto(s, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    if (first) {
      const char sent = 1;
      (void)write(Ready, &sent, 1);
      close(Ready);
    }
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

TForeignSender::TForeignSender(std::uint16_t Port) : FSender(std::make_unique<TSender>()) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  FSender->Pid = fork();
  if (FSender->Pid == 0) {
    close(ready[0]);
    SendUntilKilled(Port, ready[1]);
  }
  close(ready[1]);
  char sent = 0;
  ssize_t got;
  while ((got = read(ready[0], &sent, 1)) < 0 && errno == EINTR) {
  }
  close(ready[0]);
  if (FSender->Pid < 0 || got != 1) {
    if (FSender->Pid > 0) waitpid(FSender->Pid, nullptr, 0);
    throw std::runtime_error("the foreign sender did not start");
  }
}

TForeignSender::~TForeignSender() {
  kill(FSender->Pid, SIGKILL);
  waitpid(FSender->Pid, nullptr, 0);
}
