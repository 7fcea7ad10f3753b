#include "picture_difference.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "jpeg_decoder.h"

namespace {

QImage ReferencePicture() {
  std::ifstream file(QUELT_PICTURE, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  const std::string data = bytes.str();
  return DecodeJpeg(QByteArray(data.data(), static_cast<qsizetype>(data.size())));
}

}  // namespace

double DifferenceFromStretchedPicture(const QImage& Shot, TSampleGrid Grid) {
  const QImage expected =
      ReferencePicture().scaled(Shot.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
  double total = 0;
  int samples = 0;
  for (int y = Grid.First; y < Shot.height(); y += Grid.Step)
    for (int x = Grid.First; x < Shot.width(); x += Grid.Step) {
      const QRgb a = Shot.pixel(x, y), b = expected.pixel(x, y);
      total += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
      samples += 3;
    }
  return total / samples;
}
