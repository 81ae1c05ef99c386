#pragma once

#include "common/Picture.h"

#include <QImage>

// The picture's pixels as a QImage for drawing, without copying them: the
// image shares them with the picture and keeps them alive as long as it (or
// any copy of it) lives. A picture without pixels gives a null image.
QImage ImageOf(const quorvin::Picture& picture);

// A picture of w x h opaque pixels of one colour (0xRRGGBB).
quorvin::Picture SolidPicture(int w, int h, std::uint32_t rgb);
