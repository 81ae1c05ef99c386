#pragma once

#include "codegen/Dither.h"
#include "common/EncodedPicture.h"
#include "common/PixelFormat.h"
#include "common/PixelRows.h"

#include <optional>

namespace quorvin {

// Everything that decides the encoded bytes besides the pixels.
struct EncodeRequest {
    PixelLayout layout;
    // For formats that keep fewer than 8 bits of a channel.
    Dither dither = Dither::None;
    // Without dithering, 1-bit formats set a bit for a value at or above this.
    int threshold = 128;
    // Light and dark swapped before packing, for panels that show the levels
    // swapped: each level n the reduction gives becomes max - n (colour
    // formats swap red, green and blue, grey formats the luma, alpha formats
    // the alpha; a 1-bit format's bits are the complement of those without
    // it). Indexed formats build their palette of the swapped colours.
    bool invert = false;
    // For formats without alpha: each pixel composed over this colour
    // (0xRRGGBB). Without it the colour is taken as it is.
    std::optional<std::uint32_t> background;
};

// Why a request cannot be encoded (pages for a format that is not 1-bit, a
// row alignment out of 1..256, a palette format that is not 16 or 32-bit or
// rgb888), or nothing.
const char* RequestProblem(const EncodeRequest& request);

// The encode stage: the picture's pixels (after decoding and shaping) turned
// into planes of rows of bytes in the requested layout, and for indexed
// formats the palette. Works a row at a time; allocates its output and its
// working rows once. Throws std::invalid_argument for RequestProblem().
EncodedPicture Encode(const PixelRows& pixels, const EncodeRequest& request);

// The pixels as the format sees them before reducing: composed over the
// background where the request gives one and the format has no alpha.
std::uint32_t Compose(std::uint32_t pixel, std::uint32_t background);

// Whether the encoded format shows alpha (and so ignores --background).
bool KeepsAlpha(const PixelLayout& layout);

} // namespace quorvin
