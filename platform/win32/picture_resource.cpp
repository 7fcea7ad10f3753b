#include "picture_resource.h"

#include <windows.h>

namespace {

struct TDecoding {
  std::string Name;
  std::future<TDecodedPicture> Picture;
};

// Main thread only, as its two callers are.
TDecoding& Started() {
  static TDecoding started;
  return started;
}

TDecodedPicture Decode(const std::string& Name) {
  const std::span<const std::byte> encoded = PictureResource(Name);
  if (encoded.empty()) throw EPictureError("no built-in picture \"" + Name + "\"");
  return DecodePicture(encoded);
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

void StartDecodingPicture(const std::string& Name) {
  if (Started().Picture.valid()) return;
  Started() = {Name, std::async(std::launch::async, Decode, Name)};
}

std::future<TDecodedPicture> TakeDecodedPicture(const std::string& Name) {
  TDecoding& started = Started();
  if (started.Picture.valid() && started.Name == Name) return std::move(started.Picture);
  return std::async(std::launch::deferred, Decode, Name);
}
