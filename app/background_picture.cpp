#include "background_picture.h"

#include <future>

#include <QResource>

#include "jpeg_decoder.h"

namespace {

std::future<TSharedImage>& Decoding() {
  static std::future<TSharedImage> decoding;
  return decoding;
}

// QResource rather than QFile: a QObject made on this thread before the application object exists
// would make the toolkit take this thread for the main one.
TSharedImage Decode() {
  const QResource picture(QStringLiteral(":/background.jpg"));
  return DecodeJpegShared(picture.uncompressedData());
}

}  // namespace

void BackgroundPicture::StartDecoding() {
  if (!Decoding().valid()) Decoding() = std::async(std::launch::async, Decode);
}

std::future<TSharedImage> BackgroundPicture::Take() {
  if (!Decoding().valid()) return std::async(std::launch::deferred, Decode);
  return std::move(Decoding());
}
