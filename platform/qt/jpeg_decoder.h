#pragma once

#include <QByteArray>
#include <QImage>

#include "shared_image.h"

// Decodes JPEG bytes with libjpeg into an RGB32 image; a null image when the bytes are no JPEG.
// Any thread: it touches nothing but its arguments.
QImage DecodeJpeg(const QByteArray& Bytes);

// The same, the pixels in shared memory so that the X server can show them without a copy.
TSharedImage DecodeJpegShared(const QByteArray& Bytes);
