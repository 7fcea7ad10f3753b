#include "private_namespaces.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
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

// The private /tmp hides everything below the shared one, and a checkout may live there: the build
// and source trees are bound back at their own paths, from the shared /tmp kept open as OldTmp.
bool KeepTreesOfTheBuild(int OldTmp, std::string& Reason) {
  for (const std::string tree : {QUELT_BUILD_DIR, QUELT_SOURCE_DIR}) {
    if (tree.rfind("/tmp/", 0) != 0) continue;
    std::error_code ignored;
    std::filesystem::create_directories(tree, ignored);
    const std::string from = "/proc/self/fd/" + std::to_string(OldTmp) + tree.substr(4);
    if (mount(from.c_str(), tree.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
      Reason = Failed(("keeping " + tree + " in the private /tmp").c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

bool EnterPrivateNamespaces(std::string& Reason) {
  int oldTmp = -1;
  if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) Reason = Failed("unshare of the mount and network namespaces (needs root)");
  // Mounts made here must not reach the namespace the binary came from.
  else if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) Reason = Failed("making the mounts private");
  else if ((oldTmp = open("/tmp", O_PATH | O_DIRECTORY | O_CLOEXEC)) < 0) Reason = Failed("opening /tmp");
  else if (mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) Reason = Failed("mounting a private /tmp");
  else if (KeepTreesOfTheBuild(oldTmp, Reason) && LoopbackUp(Reason)) Reason.clear();
  if (oldTmp >= 0) close(oldTmp);
  Problem = Reason;
  return Reason.empty();
}

const std::string& NamespaceProblem() { return Problem; }
