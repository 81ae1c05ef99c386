#pragma once

// The benchmarks' picture: 1024 x 1024 opaque pixels of seeded noise, which
// no conversion can take a short cut through.

#include "common/PixelRows.h"

#include <cstdint>
#include <random>
#include <vector>

namespace bench {

inline constexpr int kNoiseSide = 1024;

inline const quorvin::PixelRows& NoisePicture() {
    static const std::vector<std::uint32_t> words = [] {
        std::mt19937 random(1);
        std::vector<std::uint32_t> px(std::size_t(kNoiseSide) * kNoiseSide);
        for (auto& p : px)
            p = 0xFF000000u | (std::uint32_t(random()) & 0xFFFFFFu);
        return px;
    }();
    static const quorvin::PixelRows rows{kNoiseSide, kNoiseSide,
                                         reinterpret_cast<const std::uint8_t*>(words.data()),
                                         kNoiseSide * 4};
    return rows;
}

} // namespace bench
