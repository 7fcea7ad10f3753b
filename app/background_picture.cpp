#include "background_picture.h"

#include <future>

#include <QResource>

#include "jpeg_decoder.h"

namespace {

std::future<QImage>& Decoding() {
  static std::future<QImage> decoding;
  return decoding;
}

// QResource rather than QFile: a QObject made on this thread before the application object exists
// would make the toolkit take this thread for the main one.
QImage Decode() {
  const QResource picture(QStringLiteral(":/background.jpg"));
  return DecodeJpeg(picture.uncompressedData());
}

}  // namespace

void BackgroundPicture::StartDecoding() {
  if (!Decoding().valid()) Decoding() = std::async(std::launch::async, Decode);
}

QImage BackgroundPicture::Take() {
  if (!Decoding().valid()) return Decode();
  return Decoding().get();
}
