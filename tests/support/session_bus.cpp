#include "session_bus.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "wait_until.h"

using namespace std::chrono_literals;

namespace {

bool Accepts(const std::string& Path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  Path.copy(address.sun_path, sizeof address.sun_path - 1);
  const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

std::string ReadAll(const std::string& Path) {
  std::ifstream file(Path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

TSessionBus::TSessionBus() {
  const std::string socket = FFolder.Path() + "/bus";
  FAddress = "unix:path=" + socket;
  FDaemon = std::make_unique<TChildProcess>(
      std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + FAddress});
  if (!WaitUntil([&] { return Accepts(socket); }, 10s)) throw std::runtime_error("dbus-daemon did not start");
}

void TSessionBus::StartInhibitService(const std::string& Kind) {
  const std::string records = FFolder.Path() + "/records";
  FService = std::make_unique<TChildProcess>(std::vector<std::string>{QUELT_INHIBIT_SERVICE, FAddress, Kind, records});
  if (!WaitUntil([&] { return ReadAll(records).rfind("ready\n", 0) == 0; }, 10s))
    throw std::runtime_error("the stand-in inhibit service did not start: " + FService->Stderr());
}

std::string TSessionBus::Records() const {
  const std::string all = ReadAll(FFolder.Path() + "/records");
  return all.rfind("ready\n", 0) == 0 ? all.substr(6) : all;
}
