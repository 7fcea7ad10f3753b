#pragma once

#include <QImage>

// Where a screenshot is compared with the picture: every Step-th pixel of every Step-th row, from
// First on.
struct TSampleGrid {
  int First;
  int Step;
};

// Mean absolute difference per channel, over the grid's sample points, between a screenshot and
// the built-in picture (resources/background.jpg, decoded as quelt decodes it on Linux) stretched to
// the screenshot's size, its aspect ratio not kept. 0 for the same pixels; a black or a wrong
// picture is far from it.
double DifferenceFromStretchedPicture(const QImage& Shot, TSampleGrid Grid);
