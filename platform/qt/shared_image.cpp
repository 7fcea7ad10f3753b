#include "shared_image.h"

#include <sys/mman.h>
#include <sys/shm.h>

namespace {

void Detach(void* Address) { shmdt(Address); }

}  // namespace

TSharedImage MakeSharedImage(int Width, int Height) {
  const qsizetype bytesPerLine = qsizetype(Width) * 4;
  const std::size_t bytes = static_cast<std::size_t>(bytesPerLine) * static_cast<std::size_t>(Height);
  const int segment = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (segment < 0) return {QImage(Width, Height, QImage::Format_RGB32), -1};
  void* address = shmat(segment, nullptr, 0);
  // Linux lets others attach a segment marked for removal while it is still attached here.
  shmctl(segment, IPC_RMID, nullptr);
  if (address == reinterpret_cast<void*>(-1)) return {QImage(Width, Height, QImage::Format_RGB32), -1};
  // The decoder writes every page; having the system fill them in one call is cheaper than a fault
  // a page. Where the system cannot, each page comes with its first write.
  madvise(address, bytes, MADV_POPULATE_WRITE);
  auto* pixels = static_cast<uchar*>(address);
  return {QImage(pixels, Width, Height, bytesPerLine, QImage::Format_RGB32, Detach, address), segment};
}
