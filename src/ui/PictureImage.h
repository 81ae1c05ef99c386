#pragma once

#include "common/Picture.h"

#include <QImage>

#include <string>

// The picture's pixels as a QImage for drawing, without copying them: the
// image shares them with the picture and keeps them alive as long as it (or
// any copy of it) lives. A picture without pixels gives a null image.
QImage ImageOf(const quorvin::Picture& picture);

// A picture of w x h opaque pixels of one colour (0xRRGGBB).
quorvin::Picture SolidPicture(int w, int h, std::uint32_t rgb);

// Loads a picture as the window does (LoadPicture), with a file that cannot
// be read worded as the window words it: "Cannot open file PATH" when it
// cannot be opened, "Stream read error" when reading it fails (LoadError).
quorvin::Picture LoadWindowPicture(const std::string& path);
