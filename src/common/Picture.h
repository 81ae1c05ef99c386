#pragma once

#include "common/PixelRows.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quorvin {

// A loaded picture: width x height pixels as 0xAARRGGBB words, rows from the
// top, packed without padding. Pixels whose file gives no alpha are opaque
// (0xFF); pixels that a damaged file does not give are opaque black, and
// `damage` then says why in a few words ("picture data ends early").
//
// A picture larger than the largest texture is not decoded: it carries its
// size and no pixels, which is all that the size checks need. An empty
// picture (0 x 0) has no pixels either.
struct Picture {
    int width = 0;
    int height = 0;
    std::shared_ptr<const std::uint32_t[]> pixels; // width * height words, or none
    std::string damage;                            // empty when the file was whole

    int Width() const { return width; }
    int Height() const { return height; }
    bool Decoded() const { return pixels != nullptr; }

    // The pixels, or an empty view when they were not decoded.
    PixelRows Rows() const {
        if (!pixels)
            return {};
        return {width, height, reinterpret_cast<const std::uint8_t*>(pixels.get()),
                std::ptrdiff_t(width) * 4};
    }
};

} // namespace quorvin
