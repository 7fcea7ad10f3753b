#pragma once

#include <string>

// Starts decoding a built-in picture (stored with the executable under Name) on a thread of its
// own, so that the decode overlaps the start of the window system and the making of the window;
// the window whose layout names the picture takes the result. Main thread, once, before the window
// is made. Without it the picture is decoded when the window first needs it.
void StartDecodingPicture(const std::string& Name);
