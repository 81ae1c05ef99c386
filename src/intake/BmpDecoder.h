#pragma once

#include "common/Picture.h"
#include "intake/ByteReader.h"
#include "intake/PictureFormats.h"

#include <cstdint>
#include <optional>
#include <span>

namespace quorvin {

// Decodes a Windows BMP file: the 14-byte file header, then a core (12),
// OS/2 2.x (16, 64), info (40, with the colour masks that may follow it), 52,
// 56, V4 (108) or V5 (124) header; 1, 2, 4, 8, 16, 24 or 32 bits per pixel,
// uncompressed, RLE8, RLE4, BI_BITFIELDS or BI_ALPHABITFIELDS. Nothing when
// the file is not such a picture. A picture with a side above
// limits.largestSide comes back with its size and no pixels; one whose data
// cannot fill most of its size is refused (LoadError).
std::optional<Picture> DecodeBmp(FileBytes file, const DecodeLimits& limits);

// Decodes the device-independent bitmap that an icon stores at `at`: the
// header with twice the picture's height, the palette, the colour rows and
// the AND mask, which becomes the alpha (a set bit is transparent). Nothing
// when the bitmap is not one this reader takes.
std::optional<Picture> DecodeIconBitmap(FileBytes file, std::uint64_t at,
                                        const DecodeLimits& limits);

} // namespace quorvin
