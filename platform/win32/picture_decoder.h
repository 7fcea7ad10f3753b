#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

// A decoded picture: 32 bits per pixel, the bytes of each pixel blue, green, red, alpha, rows from
// top to bottom with no padding between them. Empty (0 x 0) when there is no picture.
struct TDecodedPicture {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint32_t> Pixels;

  bool Empty() const { return Pixels.empty(); }
};

class EPictureError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Decodes an encoded picture (the built-in one is a progressive JPEG) through the system's imaging
// component. Any thread: COM is set up for the calling thread for the length of the call. Throws
// EPictureError, naming the call that failed, when the bytes are no picture it can read.
TDecodedPicture DecodePicture(std::span<const std::byte> Encoded);
