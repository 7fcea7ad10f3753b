#include "picture_resource.h"

#include <QResource>

#include "decode_ahead.h"
#include "image_widget.h"
#include "jpeg_decoder.h"

namespace {

// QResource rather than QFile: a QObject made on this thread before the application object exists
// would make the toolkit take this thread for the main one.
TSharedImage Decode(const std::string& Name) {
  const QResource picture(QStringLiteral(":/") + QString::fromUtf8(Name));
  return DecodeJpegShared(picture.uncompressedData());
}

TDecodeAhead<TSharedImage>& Started() {
  static TDecodeAhead<TSharedImage> started(Decode);
  return started;
}

}  // namespace

void StartDecodingPicture(const std::string& Name) { Started().Start(Name); }

std::future<TSharedImage> TakeDecodedPicture(const std::string& Name) { return Started().Take(Name); }
