#pragma once

#include "common/ByteSink.h"
#include "common/PixelFormat.h"
#include "common/PixelRows.h"

#include <cstdint>

namespace quorvin {

// The headerless texture: every pixel in `layout`'s format, rows in its
// order, nothing else (by default 3 bytes per pixel, red, green, blue, rows
// from the top). Handed to `sink` in blocks.
void WriteTexture(const PixelRows& pixels, const PixelLayout& layout, const ByteSink& sink);

inline void WriteTexture(const PixelRows& pixels, const ByteSink& sink) {
    WriteTexture(pixels, PixelLayout{}, sink);
}

// The texture's length in bytes: width x height x bytes per pixel.
constexpr std::int64_t TextureLength(const PixelRows& pixels,
                                     const PixelLayout& layout = PixelLayout{}) {
    return pixels.PixelCount() * layout.BytesPerPixel();
}

} // namespace quorvin
