#pragma once

// A stand-in for the palette quantiser until it arrives: exact palettes
// only; more colours than fit keep the first ones. Goes when Quantizer.h
// comes.
#include "common/PixelRows.h"

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace quorvin {

std::vector<std::uint32_t> BuildPalette(const PixelRows& pixels, int maxColours);

class PaletteMatcher {
public:
    explicit PaletteMatcher(std::span<const std::uint32_t> palette);
    int Nearest(std::uint32_t argb) const;
    int NearestLinear(float r, float g, float b, float a) const;

private:
    std::vector<std::uint32_t> palette_;
    std::vector<float> linear_; // r, g, b, a of each entry
    std::unordered_map<std::uint32_t, int> exact_;
};

} // namespace quorvin
