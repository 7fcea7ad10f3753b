#include "built_in_picture.h"
#include "picture_decoder.h"
#include "picture_resource.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "fmindex_layout.h"

namespace {

struct TBlock {
  int X, Y;                     // top left of a 16 x 16 block
  std::array<double, 3> Mean;   // red, green, blue
};

// Means of 16 x 16 blocks of the built-in picture as libjpeg decodes it on Linux. Decoders differ
// in a few pixels at sharp edges (upsampling, inverse transform); block means agree closely.
constexpr TBlock LibjpegBlocks[] = {
    {0, 0, {31.0, 42.0, 210.0}},         {632, 0, {31.0, 42.0, 210.0}},
    {1272, 0, {24.2, 33.1, 201.3}},      {1904, 0, {19.2, 30.2, 197.9}},
    {0, 532, {60.9, 41.8, 150.8}},       {632, 532, {49.9, 44.4, 139.5}},
    {1272, 532, {88.1, 90.7, 163.1}},    {1904, 532, {61.5, 86.2, 151.8}},
    {0, 1064, {80.2, 32.2, 82.4}},       {632, 1064, {78.2, 59.2, 80.2}},
    {1272, 1064, {90.9, 101.2, 92.6}},   {1904, 1064, {91.4, 130.9, 92.4}},
};
constexpr double Tolerance = 2.0;

std::array<double, 3> BlockMean(const TDecodedPicture& Picture, int X, int Y) {
  std::array<double, 3> sum{};
  for (int y = Y; y < Y + 16; ++y)
    for (int x = X; x < X + 16; ++x) {
      const std::uint32_t pixel = Picture.Pixels[static_cast<std::size_t>(y) * Picture.Width + x];
      sum[0] += (pixel >> 16) & 0xFF;
      sum[1] += (pixel >> 8) & 0xFF;
      sum[2] += pixel & 0xFF;
    }
  for (double& channel : sum) channel /= 256;
  return sum;
}

void ExpectTheBuiltInPicture(const TDecodedPicture& Picture) {
  ASSERT_EQ(Picture.Width, 1920);
  ASSERT_EQ(Picture.Height, 1080);
  ASSERT_EQ(Picture.Pixels.size(), 1920u * 1080u);
  for (const TBlock& block : LibjpegBlocks) {
    SCOPED_TRACE(testing::Message() << "block at " << block.X << "," << block.Y);
    const std::array<double, 3> mean = BlockMean(Picture, block.X, block.Y);
    for (int channel = 0; channel < 3; ++channel) EXPECT_NEAR(mean[channel], block.Mean[channel], Tolerance);
  }
  // Opaque everywhere: a JPEG has no alpha.
  for (std::size_t i = 0; i < Picture.Pixels.size(); i += 4099) ASSERT_EQ(Picture.Pixels[i] >> 24, 0xFFu) << i;
}

TEST(PictureResource, HoldsTheBuiltInJpegUnderTheLayoutsName) {
  std::ifstream file(QUELT_PICTURE, std::ios::binary);
  ASSERT_TRUE(file) << QUELT_PICTURE;
  const std::vector<char> expected{std::istreambuf_iterator<char>(file), {}};
  const std::span<const std::byte> bytes = PictureResource(fmIndexLayout.Picture);
  ASSERT_EQ(bytes.size(), expected.size());
  EXPECT_EQ(std::memcmp(bytes.data(), expected.data(), expected.size()), 0);
  EXPECT_TRUE(PictureResource("no such picture").empty());
}

TEST(DecodePicture, DecodesTheBuiltInPictureToTheSamePixelsAsLibjpeg) {
  ExpectTheBuiltInPicture(DecodePicture(PictureResource(fmIndexLayout.Picture)));
}

TEST(DecodePicture, BytesThatAreNoPictureAreAnErrorNamingTheCall) {
  const std::byte noPicture[] = {std::byte{'q'}, std::byte{'u'}, std::byte{'e'}, std::byte{'l'}, std::byte{'t'}};
  try {
    DecodePicture(noPicture);
    FAIL() << "no exception";
  } catch (const EPictureError& e) {
    EXPECT_NE(std::string(e.what()).find("CreateDecoderFromStream"), std::string::npos) << e.what();
  }
  EXPECT_THROW(DecodePicture({}), EPictureError);
}

TEST(StartDecodingPicture, TheWindowTakesTheDecodeStartedBefore) {
  StartDecodingPicture(fmIndexLayout.Picture);
  std::future<TDecodedPicture> started = TakeDecodedPicture(fmIndexLayout.Picture);
  ASSERT_TRUE(started.valid());
  ExpectTheBuiltInPicture(started.get());
  // Taken once; a second window decodes for itself, when its result is asked for.
  std::future<TDecodedPicture> again = TakeDecodedPicture(fmIndexLayout.Picture);
  EXPECT_EQ(again.wait_for(std::chrono::seconds(0)), std::future_status::deferred);
  ExpectTheBuiltInPicture(again.get());
}

TEST(TakeDecodedPicture, APictureTheExecutableDoesNotHoldIsAnError) {
  EXPECT_THROW(TakeDecodedPicture("missing.jpg").get(), EPictureError);
}

}  // namespace
