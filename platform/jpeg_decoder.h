#pragma once

#include <QByteArray>
#include <QImage>

// Decodes JPEG bytes with libjpeg into an RGB32 image; a null image when the bytes are no JPEG.
// Any thread: it touches nothing but its arguments.
QImage DecodeJpeg(const QByteArray& Bytes);
