#include "named_mutex.h"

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

}  // namespace

HANDLE CreateMutexA(const void*, bool, const char* Name) {
  const std::string folder = SessionFolder();
  if (folder.empty()) return -1;
  const std::string path = folder + "/" + Name;
  return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

DWORD WaitForSingleObject(HANDLE Mutex, DWORD /*Milliseconds*/) {
  if (Mutex < 0) return WAIT_FAILED;
  int rc;
  do {
    rc = flock(Mutex, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return WAIT_OBJECT_0;
  return errno == EWOULDBLOCK ? WAIT_TIMEOUT : WAIT_FAILED;
}
