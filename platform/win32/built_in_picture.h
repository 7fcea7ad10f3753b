#pragma once

#include <cstddef>
#include <future>
#include <span>
#include <string>

#include "picture_decoder.h"

// The bytes of a built-in picture: the executable's RCDATA resource Name (resources/quelt.rc names
// the background "background.jpg"). Empty when the executable holds none of that name. Any thread;
// the bytes stay mapped for the life of the process.
std::span<const std::byte> PictureResource(const std::string& Name);

// The decode of the built-in picture Name: the one StartDecodingPicture started (still under way,
// or done), or one that runs when its result is first asked for. The result throws EPictureError
// when the executable holds no such picture or it cannot be decoded. Main thread.
std::future<TDecodedPicture> TakeDecodedPicture(const std::string& Name);
