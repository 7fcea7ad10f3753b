// The log listener on Linux, where a test names the processes whose datagrams it takes.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "loopback.h"
#include "udp_listener.h"

namespace {

using namespace std::chrono_literals;

// Sends each text from one socket of a child process, which then ends and is waited for: its socket
// is gone before anyone can see whose it was.
pid_t SendFromAProcessThatEnds(std::uint16_t Port, const std::vector<std::string>& Texts) {
  const pid_t child = fork();
  if (child == 0) {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in to = loopback::Address(Port);
    for (const std::string& text : Texts)
      sendto(s, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    _exit(0);
  }
  waitpid(child, nullptr, 0);
  return child;
}

// A process that starts, sends and ends at once (a start that fails) may be gone before the test
// names it; what it sent is still taken, and what another program sent beside it is not.
TEST(UdpListener, AProcessNamedAfterItEndedHasWhatItSentTaken) {
  TUdpListener listener;
  const int foreign = socket(AF_INET, SOCK_DGRAM, 0);
  const sockaddr_in to = loopback::Address(listener.Port());
  sendto(foreign, "foreign", 7, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  const pid_t child = SendFromAProcessThatEnds(listener.Port(), {"start", "stop"});
  // Time for the reading thread to have read all three before the process is named, the case that
  // matters; should it be later, they are judged as they come, with the same result.
  std::this_thread::sleep_for(200ms);
  listener.TakeOnlyFromProcess(child);
  EXPECT_EQ(listener.ReceiveData(5s), "start");
  EXPECT_EQ(listener.ReceiveData(5s), "stop");
  EXPECT_TRUE(listener.ReceiveUntilProbe().empty());
  EXPECT_EQ(listener.Dropped(), 1u) << "the foreign datagram";
  close(foreign);
}

}  // namespace
