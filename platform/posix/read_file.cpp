#include "read_file.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Owns a descriptor for the length of one read.
class TFileHandle {
public:
  explicit TFileHandle(int Fd) : FFd(Fd) {}
  ~TFileHandle() {
    if (FFd >= 0) close(FFd);
  }
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  int Fd() const { return FFd; }

private:
  int FFd;
};

// Reads up to Size bytes, fewer when the file ends sooner. False on a read error.
bool ReadAll(int Fd, std::size_t Size, std::string& Out) {
  Out.resize(Size);
  std::size_t done = 0;
  while (done < Size) {
    const ssize_t got = read(Fd, Out.data() + done, Size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  Out.resize(done);
  return true;
}

}  // namespace

bool ReadFileDenyingWriters(const std::string& FileName, std::string& Text) {
  // O_NONBLOCK keeps a FIFO in the file's place from blocking the open; it is refused below.
  const TFileHandle file(open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.Fd() < 0) return false;
  // The file must not be written while it is read: a shared lock fails while a writer holds the
  // exclusive one. Advisory, as every lock on Linux; writers that take no lock are not kept out.
  if (flock(file.Fd(), LOCK_SH | LOCK_NB) != 0) return false;
  struct stat info {};
  if (fstat(file.Fd(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // The size known at the open bounds what is read, so a file that grows meanwhile cannot make
  // the load take unbounded memory.
  std::string text;
  if (!ReadAll(file.Fd(), static_cast<std::size_t>(info.st_size), text)) return false;
  Text = std::move(text);
  return true;
}
