#pragma once

#include <string>

// Starts decoding a built-in picture (a JPEG stored with the executable under Name) on a thread of
// its own, so that the decode overlaps the toolkit's start; the window whose layout names the
// picture takes the result. Main thread, once, before the toolkit starts. Without it the picture is
// decoded when the window first needs it.
void StartDecodingPicture(const std::string& Name);
