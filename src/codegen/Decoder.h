#pragma once

#include "codegen/Encoder.h"
#include "common/EncodedPicture.h"
#include "common/PixelRows.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvin {

// The pixels (0xAARRGGBB, rows from the top) that an encoded picture's
// bytes stand for, read as a display reads them: each level n of 0..max
// shown as ExpandLevel(n, max), grey as equal red, green and blue, the
// alpha formats as white with that alpha, formats without alpha opaque,
// indices through the palette. `inverted`: the bytes were written with
// --invert (for a panel where a set bit is dark), which this undoes.
std::vector<std::uint32_t> DecodePicture(const EncodedPicture& encoded, bool inverted = false);

// How far decoded pixels are from the picture, over the channels the format
// keeps: colour formats red, green, blue and, where kept, alpha (of a pixel
// with alpha 0 only its alpha); grey formats the luma (as l8 computes it);
// alpha formats the alpha. The picture is composed over the request's
// background where the format has no alpha.
struct Fidelity {
    std::string channels;         // "RGB", "RGBA", "L" or "A"
    std::array<int, 4> largest{}; // largest error of each channel, in that order
    double psnr = 0;              // in dB; infinity when every value is exact
};
Fidelity Measure(const PixelRows& picture, const std::vector<std::uint32_t>& decoded,
                 const EncodeRequest& request);

// "largest error R 4, G 2, B 4; PSNR 41.23 dB".
std::string Describe(const Fidelity& fidelity);

} // namespace quorvin
