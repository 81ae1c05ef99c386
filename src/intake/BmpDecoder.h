#pragma once

#include "common/Picture.h"

#include <cstdint>
#include <optional>
#include <span>

namespace quorvin {

// The bytes of a picture file, held in memory.
using FileBytes = std::span<const std::uint8_t>;

// The largest side a picture's header may give; a larger one is refused.
inline constexpr std::int64_t kLargestHeaderSide = 65535;

// Decodes a Windows BMP file: the 14-byte file header, then a core (12),
// OS/2 2.x (16, 64), info (40, with the colour masks that may follow it), 52,
// 56, V4 (108) or V5 (124) header; 1, 2, 4, 8, 16, 24 or 32 bits per pixel,
// uncompressed, RLE8, RLE4, BI_BITFIELDS or BI_ALPHABITFIELDS. Nothing when
// the file is not such a picture. A picture with a side above the largest
// texture (kLargestSide) comes back with its size and no pixels.
std::optional<Picture> DecodeBmp(FileBytes file);

// Decodes the device-independent bitmap that an icon stores at `at`: the
// header with twice the picture's height, the palette, the colour rows and
// the AND mask, which becomes the alpha (a set bit is transparent). Nothing
// when the bitmap is not one this reader takes.
std::optional<Picture> DecodeIconBitmap(FileBytes file, std::uint64_t at);

} // namespace quorvin
