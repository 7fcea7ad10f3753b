#include "picture_resource.h"

#include <future>

#include <QResource>

#include "image.h"
#include "jpeg_decoder.h"

namespace {

struct TDecoding {
  std::string Name;
  std::future<TSharedImage> Picture;
};

TDecoding& Started() {
  static TDecoding started;
  return started;
}

// QResource rather than QFile: a QObject made on this thread before the application object exists
// would make the toolkit take this thread for the main one.
TSharedImage Decode(const std::string& Name) {
  const QResource picture(QStringLiteral(":/") + QString::fromUtf8(Name));
  return DecodeJpegShared(picture.uncompressedData());
}

}  // namespace

void StartDecodingPicture(const std::string& Name) {
  if (Started().Picture.valid()) return;
  Started() = {Name, std::async(std::launch::async, Decode, Name)};
}

std::future<TSharedImage> TakeDecodedPicture(const std::string& Name) {
  TDecoding& started = Started();
  if (started.Picture.valid() && started.Name == Name) return std::move(started.Picture);
  return std::async(std::launch::deferred, Decode, Name);
}
