#pragma once

#include "shared_image.h"

// The built-in background picture, decoded on a thread of its own so that decoding overlaps the
// toolkit's start. Start once on the main thread; Take waits for the result and may be called once.
namespace BackgroundPicture {
void StartDecoding();
TSharedImage Take();
}  // namespace BackgroundPicture
