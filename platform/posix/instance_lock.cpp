#include "instance_lock.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder that only this user can use: $XDG_RUNTIME_DIR, or else a 0700 folder of the user's own
// under /tmp. Empty when neither can be had; the caller then runs without the guard.
std::string SessionFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') return runtime;
  const std::string folder = "/tmp/quelt-" + std::to_string(getuid());
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat info {};
  // lstat: a symbolic link planted by someone else must not redirect the lock.
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
      (info.st_mode & 0077) != 0)
    return {};
  return folder;
}

// Opens (creating if needed) the lock file of that name; -1 when it cannot be made. The descriptor
// is close-on-exec, so started programs do not hold the lock.
int OpenLockFile(const std::string& Name) {
  const std::string folder = SessionFolder();
  if (folder.empty()) return -1;
  const std::string path = folder + "/" + Name;
  return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// flock, so that the kernel drops the lock with the last descriptor, when the process ends.
TInstanceLock::TOutcome Lock(int Fd) {
  if (Fd < 0) return TInstanceLock::TOutcome::Failed;
  int rc;
  do {
    rc = flock(Fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return TInstanceLock::TOutcome::Taken;
  return errno == EWOULDBLOCK ? TInstanceLock::TOutcome::HeldElsewhere : TInstanceLock::TOutcome::Failed;
}

}  // namespace

TInstanceLock::TInstanceLock(const std::string& Name) : FHandle(OpenLockFile(Name)), FOutcome(Lock(static_cast<int>(FHandle))) {}

TInstanceLock::~TInstanceLock() {
  if (FHandle >= 0) close(static_cast<int>(FHandle));
}
