#pragma once

#include <future>

#include "shared_image.h"

// The built-in background picture, decoded on a thread of its own so that decoding overlaps the
// toolkit's start. Start once on the main thread; Take gives the decoding (still under way, or done)
// and may be called once. Without a start, the picture is decoded when the result is first asked for.
namespace BackgroundPicture {
void StartDecoding();
std::future<TSharedImage> Take();
}  // namespace BackgroundPicture
