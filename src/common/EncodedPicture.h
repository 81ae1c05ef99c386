#pragma once

#include "common/PixelFormat.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorvin {

// One plane of an encoded picture: `rows` rows of `stride` bytes each (the
// row's pixels, then padding of 0 bytes), starting `offset` bytes into the
// picture's data. Most formats have one plane; a format that keeps colour and
// alpha apart has two.
struct Plane {
    std::size_t offset = 0;
    std::size_t stride = 0;
    int rows = 0;
};

// A picture as the encoder leaves it and the styles and file writers read it:
// the bytes of every plane in order (exactly what the C array and the
// texture hold), and for indexed formats the palette, its entries in the
// palette's own format.
struct EncodedPicture {
    int width = 0; // in pixels
    int height = 0;
    PixelLayout layout;
    std::vector<std::uint8_t> data;
    std::vector<Plane> planes;
    std::vector<std::uint8_t> palette; // empty unless the format is indexed
    int paletteCount = 0;

    std::span<const std::uint8_t> Bytes() const { return data; }
    // The first plane's bytes per row (per band of rows for paged layouts).
    std::size_t Stride() const { return planes.empty() ? 0 : planes.front().stride; }
};

} // namespace quorvin
