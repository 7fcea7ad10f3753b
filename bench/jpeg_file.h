#pragma once

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

// Decodes a JPEG file with libjpeg into pixels of the given colour space, Components bytes each, row
// after row. Ends the program with a message when the file cannot be read; the benchmark's programs
// have nothing to do without their picture.
inline std::vector<unsigned char> DecodeJpegFile(const char* Path, J_COLOR_SPACE Space, int Components, int& Width,
                                                 int& Height) {
  FILE* file = std::fopen(Path, "rb");
  if (!file) {
    std::perror(Path);
    std::exit(2);
  }
  jpeg_decompress_struct info {};
  jpeg_error_mgr errors {};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  info.out_color_space = Space;
  jpeg_start_decompress(&info);
  Width = static_cast<int>(info.output_width);
  Height = static_cast<int>(info.output_height);
  std::vector<unsigned char> pixels(std::size_t(Width) * Height * Components);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels.data() + std::size_t(info.output_scanline) * Width * Components;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::fclose(file);
  return pixels;
}
