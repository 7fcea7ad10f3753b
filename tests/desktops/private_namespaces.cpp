#include "private_namespaces.h"

#include <cerrno>
#include <cstring>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::string Problem = "the private namespaces were not entered";

std::string Failed(const char* What) { return std::string(What) + ": " + std::strerror(errno); }

bool LoopbackUp(std::string& Reason) {
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  const bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &request) == 0 &&
                  (request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP), ioctl(s, SIOCSIFFLAGS, &request) == 0);
  if (!up) Reason = Failed("bringing the loopback up");
  if (s >= 0) close(s);
  return up;
}

}  // namespace

bool EnterPrivateNamespaces(std::string& Reason) {
  if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) Reason = Failed("unshare of the mount and network namespaces (needs root)");
  // Mounts made here must not reach the namespace the binary came from.
  else if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) Reason = Failed("making the mounts private");
  else if (mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) Reason = Failed("mounting a private /tmp");
  else if (LoopbackUp(Reason)) Reason.clear();
  Problem = Reason;
  return Reason.empty();
}

const std::string& NamespaceProblem() { return Problem; }
