#pragma once

#include "common/ByteSink.h"
#include "common/PixelRows.h"

#include <cstdint>

namespace quorvin {

// The headerless texture: 3 bytes per pixel, red, green, blue, rows from the
// top, nothing else. Handed to `sink` in blocks.
void WriteTexture(const PixelRows& pixels, const ByteSink& sink);

// The texture's length in bytes: width x height x 3.
constexpr std::int64_t TextureLength(const PixelRows& pixels) {
    return pixels.PixelCount() * 3;
}

} // namespace quorvin
