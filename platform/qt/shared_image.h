#pragma once

#include <QImage>

// An RGB32 image whose pixels live in a System V shared memory segment, so that the X server can use
// them without a copy. The image owns its mapping (the last copy of it detaches); the segment is
// marked for removal as soon as it is made, so it goes away with its last attachment, also when the
// process is killed. Where no segment can be made the image is an ordinary one and Segment is -1.
struct TSharedImage {
  QImage Pixels;
  int Segment = -1;
};

// Any thread. The pixels are uninitialised; the image is not shared with any other QImage, so
// writing through scanLine() writes into the segment.
TSharedImage MakeSharedImage(int Width, int Height);
