#include "x11_display_socket.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <X11/Xauth.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr char MIT_MAGIC_COOKIE[] = "MIT-MAGIC-COOKIE-1";

int MillisecondsLeft(Clock::time_point Deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// connect() on a non-blocking socket, finished within the deadline; false with the socket closed
// when it did not connect.
bool ConnectBy(int Fd, const sockaddr* Address, socklen_t Length, Clock::time_point Deadline) {
  while (true) {
    if (connect(Fd, Address, Length) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EINPROGRESS) {
      pollfd wait{Fd, POLLOUT, 0};
      int ready;
      do {
        ready = poll(&wait, 1, MillisecondsLeft(Deadline));
      } while (ready < 0 && errno == EINTR);
      int error = 0;
      socklen_t size = sizeof error;
      if (ready == 1 && getsockopt(Fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) return true;
      break;
    }
    // NOTE: a Unix socket whose server has a full listen queue refuses with EAGAIN instead of
    // waiting; the queue may drain, so it is asked again until the deadline.
    if (errno != EAGAIN || Clock::now() >= Deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The caller may look at why it failed.
  const int error = errno;
  close(Fd);
  errno = error;
  return false;
}

// Abstract: the name in the abstract namespace of the network namespace, which the X server also
// listens on, instead of the file system path.
int ConnectUnix(const std::string& Path, bool Abstract, Clock::time_point Deadline) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = Abstract ? 1 : 0;
  if (offset + Path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path + offset, Path.data(), Path.size());
  // An abstract name is as long as it is; a path ends at its NUL.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + Path.size() + (Abstract ? 0 : 1));
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  return ConnectBy(fd, reinterpret_cast<const sockaddr*>(&address), length, Deadline) ? fd : -1;
}

// The display's Unix socket, first by its abstract name, as xcb looks for it on Linux: the path in
// /tmp is shared by every network namespace of the machine and may belong to another server of the
// same number, the abstract name is the one of this namespace's server.
int ConnectLocal(int Display, Clock::time_point Deadline) {
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(Display);
  const int fd = ConnectUnix(path, true, Deadline);
  if (fd >= 0 || (errno != ENOENT && errno != ECONNREFUSED)) return fd;
  return ConnectUnix(path, false, Deadline);
}

int ConnectTcp(std::string Host, int Display, Clock::time_point Deadline) {
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICSERV;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // An IPv6 address may be written in brackets.
  if (Host.size() > 2 && Host.front() == '[' && Host.back() == ']') {
    Host = Host.substr(1, Host.size() - 2);
    hints.ai_flags |= AI_NUMERICHOST;
    hints.ai_family = AF_INET6;
  }
  if (Host.empty()) Host = "localhost";
  addrinfo* found = nullptr;
  if (getaddrinfo(Host.c_str(), std::to_string(X_TCP_PORT + Display).c_str(), &hints, &found) != 0) return -1;
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> results(found, freeaddrinfo);
  for (const addrinfo* a = found; a != nullptr && Clock::now() < Deadline; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    // Requests are small and each waits for its reply: they must not wait for more to send.
    // Dropped on purpose where it fails: the connection works without.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    if (ConnectBy(fd, a->ai_addr, a->ai_addrlen, Deadline)) return fd;
  }
  return -1;
}

}  // namespace

TDisplaySocket::TDisplaySocket(const char* Name, Clock::time_point Deadline) {
  char* parsedHost = nullptr;
  int display = 0;
  if (xcb_parse_display(Name, &parsedHost, &display, &FScreen) == 0) return;
  const std::string host = parsedHost;
  std::free(parsedHost);
  if (host.empty() || host == "unix") {
    FFd = ConnectLocal(display, Deadline);
    if (FFd < 0 && host.empty()) FFd = ConnectTcp(host, display, Deadline);
  } else {
    FFd = ConnectTcp(host, display, Deadline);
  }
  if (FFd >= 0) ReadAuthority(display);
}

TDisplaySocket::~TDisplaySocket() {
  if (FFd >= 0) close(FFd);
}

int TDisplaySocket::Release() {
  const int fd = FFd;
  FFd = -1;
  return fd;
}

// The authority file's entry for this display, by the address the server sees: the host name for
// a connection from this machine (a Unix socket or loopback), the peer's address otherwise.
void TDisplaySocket::ReadAuthority(int Display) {
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  if (getpeername(FFd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return;
  unsigned short family = FamilyLocal;
  std::string address;
  if (peer.ss_family == AF_INET6) {
    const in6_addr& ip = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&ip)) {
      address.assign(reinterpret_cast<const char*>(ip.s6_addr) + 12, 4);
      if (ip.s6_addr[12] != 127 || ip.s6_addr[13] != 0 || ip.s6_addr[14] != 0 || ip.s6_addr[15] != 1)
        family = XCB_FAMILY_INTERNET;
    } else if (!IN6_IS_ADDR_LOOPBACK(&ip)) {
      address.assign(reinterpret_cast<const char*>(ip.s6_addr), sizeof ip.s6_addr);
      family = XCB_FAMILY_INTERNET_6;
    }
  } else if (peer.ss_family == AF_INET) {
    const in_addr& ip = reinterpret_cast<const sockaddr_in&>(peer).sin_addr;
    if (ip.s_addr != htonl(INADDR_LOOPBACK)) {
      address.assign(reinterpret_cast<const char*>(&ip), sizeof ip);
      family = XCB_FAMILY_INTERNET;
    }
  } else if (peer.ss_family != AF_UNIX) {
    return;
  }
  if (family == FamilyLocal) {
    char hostName[256] = {};
    if (gethostname(hostName, sizeof hostName - 1) != 0) return;
    address = hostName;
  }
  const std::string number = std::to_string(Display);
  char* names[] = {const_cast<char*>(MIT_MAGIC_COOKIE)};
  int lengths[] = {static_cast<int>(sizeof MIT_MAGIC_COOKIE - 1)};
  // libXau keeps the authority file's name in a buffer of its own, so one thread reads at a time.
  static std::mutex reading;
  const std::lock_guard<std::mutex> lock(reading);
  Xauth* entry = XauGetBestAuthByAddr(family, static_cast<unsigned short>(address.size()), address.data(),
                                      static_cast<unsigned short>(number.size()), number.data(), 1, names, lengths);
  if (entry == nullptr) return;
  FAuthName.assign(entry->name, entry->name_length);
  FAuthData.assign(entry->data, entry->data_length);
  XauDisposeAuth(entry);
}
