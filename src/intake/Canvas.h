#pragma once

#include "common/Errors.h"
#include "common/Picture.h"
#include "intake/PictureDamage.h"
#include "intake/PictureFormats.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace quorvin {

inline constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;

// The most pixels that a damaged picture may leave to be filled with black:
// a file whose data cannot fill more of its claimed size is refused, so that
// a small file cannot make the decoder allocate and write what its header
// claims (16 MB of pixels at most).
inline constexpr std::int64_t kLargestFill = std::int64_t(4) << 20;

// Refuses (LoadError, "picture data ends early") a picture of `claimed`
// pixels of which the data can give at most `given`, when the rest is more
// than kLargestFill.
inline void CheckFillable(std::int64_t claimed, std::int64_t given) {
    if (claimed - given > kLargestFill)
        throw LoadError(std::string(PictureDamage::kEndsEarly));
}

// Whether a picture of w x h is decoded under `limits` (else it comes back
// with its size alone).
inline bool Decodable(std::int64_t w, std::int64_t h, const DecodeLimits& limits) {
    return w <= limits.largestSide && h <= limits.largestSide;
}

inline Picture SizeOnly(int w, int h) {
    return {w, h, nullptr, {}};
}

// A picture's pixels while they are decoded. The buffer is not cleared: the
// decoder writes every pixel, or calls FillFrom for what the data does not
// give.
class Canvas {
public:
    Canvas(int width, int height)
        : width_(width), height_(height),
          pixels_(new std::uint32_t[std::size_t(width) * std::size_t(height)]) {}

    int Width() const { return width_; }
    int Height() const { return height_; }
    std::uint32_t* Row(int y) const { return pixels_.get() + std::ptrdiff_t(y) * width_; }
    std::uint32_t* Begin() const { return pixels_.get(); }
    std::size_t Count() const { return std::size_t(width_) * std::size_t(height_); }

    // Rows from `y` on were not given by the data: opaque black, and the
    // picture is reported damaged for `reason`. When that is more than
    // kLargestFill pixels the picture is refused instead (LoadError, `reason`).
    void FillFrom(int y, std::string_view reason) {
        if (y >= height_)
            return;
        if (std::int64_t(height_ - y) * width_ > kLargestFill)
            throw LoadError(std::string(reason));
        std::fill(Row(y), Begin() + Count(), kOpaqueBlack);
        damage.Note(reason);
    }

    Picture Finish() && {
        return {width_, height_, std::move(pixels_), std::string(damage.Reason())};
    }

    PictureDamage damage;

private:
    int width_;
    int height_;
    std::shared_ptr<std::uint32_t[]> pixels_;
};

} // namespace quorvin
