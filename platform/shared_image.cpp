#include "shared_image.h"

#include <sys/shm.h>

namespace {

void Detach(void* Address) { shmdt(Address); }

}  // namespace

TSharedImage MakeSharedImage(int Width, int Height) {
  const qsizetype bytesPerLine = qsizetype(Width) * 4;
  const int segment = shmget(IPC_PRIVATE, static_cast<std::size_t>(bytesPerLine) * static_cast<std::size_t>(Height),
                             IPC_CREAT | 0600);
  if (segment < 0) return {QImage(Width, Height, QImage::Format_RGB32), -1};
  void* address = shmat(segment, nullptr, 0);
  // Linux lets others attach a segment marked for removal while it is still attached here.
  shmctl(segment, IPC_RMID, nullptr);
  if (address == reinterpret_cast<void*>(-1)) return {QImage(Width, Height, QImage::Format_RGB32), -1};
  auto* pixels = static_cast<uchar*>(address);
  return {QImage(pixels, Width, Height, bytesPerLine, QImage::Format_RGB32, Detach, address), segment};
}
