#include "shared_image.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <sys/shm.h>

#include <gtest/gtest.h>

#include "jpeg_decoder.h"

namespace {

// The segment as another process (the X server) sees it: attached anew, read only.
class TSegmentView {
public:
  explicit TSegmentView(int Segment) : FAddress(shmat(Segment, nullptr, SHM_RDONLY)) {}
  ~TSegmentView() {
    if (Attached()) shmdt(FAddress);
  }
  TSegmentView(const TSegmentView&) = delete;
  TSegmentView& operator=(const TSegmentView&) = delete;
  bool Attached() const { return FAddress != reinterpret_cast<void*>(-1); }
  const unsigned char* Bytes() const { return static_cast<const unsigned char*>(FAddress); }

private:
  void* FAddress;
};

bool SegmentExists(int Segment) {
  shmid_ds status {};
  return shmctl(Segment, IPC_STAT, &status) == 0;
}

QByteArray PictureBytes() {
  std::ifstream file(QUELT_PICTURE, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

TEST(TSharedImage, WritesGoIntoTheSegmentThatVanishesWithTheLastCopy) {
  int segment = -1;
  {
    TSharedImage image = MakeSharedImage(64, 48);
    segment = image.Segment;
    ASSERT_GE(segment, 0);
    EXPECT_EQ(image.Pixels.size(), QSize(64, 48));
    EXPECT_EQ(image.Pixels.format(), QImage::Format_RGB32);
    shmid_ds status {};
    ASSERT_EQ(shmctl(segment, IPC_STAT, &status), 0);
    EXPECT_TRUE(status.shm_perm.mode & SHM_DEST) << "a killed process must not leave the segment behind";

    image.Pixels.scanLine(47)[63 * 4] = 0x5a;
    const TSegmentView view(segment);
    ASSERT_TRUE(view.Attached());
    EXPECT_EQ(view.Bytes()[47 * 64 * 4 + 63 * 4], 0x5a);

    const QImage copy = image.Pixels;
    image = {};
    EXPECT_TRUE(SegmentExists(segment)) << "a copy still holds it";
  }
  EXPECT_FALSE(SegmentExists(segment));
}

TEST(DecodeJpegShared, DecodesTheSamePixelsAsTheOrdinaryDecoderIntoTheSegment) {
  const QByteArray bytes = PictureBytes();
  const QImage ordinary = DecodeJpeg(bytes);
  const TSharedImage shared = DecodeJpegShared(bytes);
  ASSERT_FALSE(ordinary.isNull());
  ASSERT_GE(shared.Segment, 0);
  EXPECT_EQ(shared.Pixels, ordinary);
  const TSegmentView view(shared.Segment);
  ASSERT_TRUE(view.Attached());
  EXPECT_EQ(std::memcmp(view.Bytes(), ordinary.constBits(), static_cast<std::size_t>(ordinary.sizeInBytes())), 0);
}

TEST(DecodeJpegShared, BytesThatAreNoJpegGiveNoImage) {
  for (const QByteArray& bytes : {QByteArray(), QByteArray("GIF89a not a jpeg")}) {
    const TSharedImage shared = DecodeJpegShared(bytes);
    EXPECT_TRUE(shared.Pixels.isNull());
    EXPECT_EQ(shared.Segment, -1);
  }
}

}  // namespace
