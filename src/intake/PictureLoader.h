#pragma once

#include "common/PixelRows.h"

#include <QImage>
#include <QString>

class QIODevice;

namespace quorvin {

// A picture as the rest of the program sees it: a bitmap of its own size in
// QImage::Format_RGB32 (0xffRRGGBB per pixel). A 0-byte BMP file gives the
// empty 0 x 0 bitmap; pixels that a short or damaged file does not give are
// black, the same on every load.
struct Picture {
    QImage bitmap;

    int Width() const { return bitmap.width(); }
    int Height() const { return bitmap.height(); }
    PixelRows Rows() const {
        return {bitmap.width(), bitmap.height(), bitmap.constBits(), bitmap.bytesPerLine()};
    }
};

// Loads the picture file at `path`. The reader is chosen by the file's
// extension, compared without regard to case: "bmp" (read as BMP whatever the
// content) and "ico"; "wmf" and "emf" are refused. Throws LoadError with the
// message the user reads:
//   "Unknown picture file extension (.ext)", "Cannot open file PATH",
//   "Stream read error", "Bitmap image is not valid", "Icon image is not
//   valid", "Metafile pictures cannot be converted (.ext)";
// and OutOfMemory when there is no memory for the bitmap.
Picture LoadPicture(const QString& path);

// Decodes a picture from `device` (holding `size` bytes) with the reader of
// the lower-case extension `ext`; the part of LoadPicture after the file is
// open.
Picture DecodePicture(QIODevice& device, qint64 size, const QString& ext);

} // namespace quorvin
