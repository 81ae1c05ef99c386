#pragma once

#include "common/ByteSink.h"
#include "common/EncodedPicture.h"
#include "common/PixelFormat.h"
#include "common/PixelRows.h"

#include <cstdint>

namespace quorvin {

// The headerless texture: the encoded picture's bytes, every plane in
// order, nothing else (an indexed picture's indices, without the palette).
// Handed to `sink` in blocks.
void WriteTexture(const EncodedPicture& picture, const ByteSink& sink);

// The texture of `pixels` in `layout`, a format of whole bytes per pixel
// (BytesPerPixel() not 0, not indexed) without row padding, converted pixel
// by pixel (by default 3 bytes per pixel, red, green, blue, rows from the
// top); the encoder's bytes for such a layout without dithering.
void WriteTexture(const PixelRows& pixels, const PixelLayout& layout, const ByteSink& sink);

inline void WriteTexture(const PixelRows& pixels, const ByteSink& sink) {
    WriteTexture(pixels, PixelLayout{}, sink);
}

// The texture's length in bytes: PixelDataSize.
constexpr std::int64_t TextureLength(const PixelRows& pixels,
                                     const PixelLayout& layout = PixelLayout{}) {
    return PixelDataSize(pixels.width, pixels.height, layout);
}

} // namespace quorvin
