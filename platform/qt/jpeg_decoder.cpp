#include "jpeg_decoder.h"

#include <csetjmp>
#include <cstdio>
#include <functional>

#include <jpeglib.h>

namespace {

struct TJpegErrorManager {
  jpeg_error_mgr Base;
  std::jmp_buf Escape;
};

[[noreturn]] void OnJpegError(j_common_ptr Info) {
  std::longjmp(reinterpret_cast<TJpegErrorManager*>(Info->err)->Escape, 1);
}

void OnJpegMessage(j_common_ptr) {}  // warnings of a damaged stream are not worth a line on stderr

// MakeImage gives the RGB32 image of the picture's size to decode into.
QImage Decode(const QByteArray& Bytes, const std::function<QImage(int Width, int Height)>& MakeImage) {
  jpeg_decompress_struct info {};
  TJpegErrorManager errors {};
  info.err = jpeg_std_error(&errors.Base);
  errors.Base.error_exit = OnJpegError;
  errors.Base.output_message = OnJpegMessage;
  // Nothing with a destructor lives between setjmp and the calls that may jump back to it.
  QImage* image = new QImage();
  if (setjmp(errors.Escape) != 0) {
    jpeg_destroy_decompress(&info);
    delete image;
    return {};
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(Bytes.constData()), static_cast<unsigned long>(Bytes.size()));
  jpeg_read_header(&info, TRUE);
  // Straight into the layout the screen uses (RGB32 is B, G, R, X in memory), so that painting
  // needs no converted copy.
  info.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&info);
  *image = MakeImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height));
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = image->scanLine(static_cast<int>(info.output_scanline));
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  QImage result = std::move(*image);
  delete image;
  return result;
}

}  // namespace

QImage DecodeJpeg(const QByteArray& Bytes) {
  return Decode(Bytes, [](int Width, int Height) { return QImage(Width, Height, QImage::Format_RGB32); });
}

TSharedImage DecodeJpegShared(const QByteArray& Bytes) {
  int segment = -1;
  QImage pixels = Decode(Bytes, [&segment](int Width, int Height) {
    TSharedImage made = MakeSharedImage(Width, Height);
    segment = made.Segment;
    return std::move(made.Pixels);
  });
  if (pixels.isNull()) return {};
  return {std::move(pixels), segment};
}
