#include "picture_resource.h"

#include <windows.h>

#include "built_in_picture.h"
#include "decode_ahead.h"

namespace {

TDecodedPicture Decode(const std::string& Name) {
  const std::span<const std::byte> encoded = PictureResource(Name);
  if (encoded.empty()) throw EPictureError("no built-in picture \"" + Name + "\"");
  return DecodePicture(encoded);
}

TDecodeAhead<TDecodedPicture>& Started() {
  static TDecodeAhead<TDecodedPicture> started(Decode);
  return started;
}

}  // namespace

std::span<const std::byte> PictureResource(const std::string& Name) {
  // A resource of the executable needs no freeing: it is mapped with the image, LockResource only
  // hands out its address.
  HRSRC found = FindResourceA(nullptr, Name.c_str(), RT_RCDATA);
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(nullptr, found);
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr) return {};
  return {static_cast<const std::byte*>(bytes), SizeofResource(nullptr, found)};
}

void StartDecodingPicture(const std::string& Name) { Started().Start(Name); }

std::future<TDecodedPicture> TakeDecodedPicture(const std::string& Name) { return Started().Take(Name); }
