/*
 * Builds a palette from a picture's distinct colours in order of first appearance, rows from the
 * top, counting every alpha-0 pixel as 0x00000000. PaletteMatcher keeps a word-to-index map for
 * exact hits and four linear-light floats per entry for the nearest search that Nearest falls back
 * to.
 */
#include "codegen/QuantizerStandIn.h"

#include "codegen/Dither.h"

namespace quorvin {

std::vector<std::uint32_t> BuildPalette(const PixelRows& pixels, int maxColours) {
    std::vector<std::uint32_t> palette;
    std::unordered_map<std::uint32_t, int> seen;
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x) {
            std::uint32_t p = pixels.Row(y)[x];
            if ((p >> 24) == 0)
                p = 0;
            // Colours are recorded in `seen` even once the palette is full, so a colour first met
            // past the limit is never added later.
            if (seen.emplace(p, 0).second && int(palette.size()) < maxColours)
                palette.push_back(p);
        }
    return palette;
}

PaletteMatcher::PaletteMatcher(std::span<const std::uint32_t> palette)
    : palette_(palette.begin(), palette.end()) {
    for (std::size_t i = 0; i < palette_.size(); ++i) {
        const std::uint32_t p = palette_[i];
        // emplace keeps the first index of a repeated colour, so an exact match gives the lowest
        // of equal entries.
        exact_.emplace(p, int(i));
        linear_.insert(linear_.end(),
                       {SrgbToLinear(std::uint8_t(p >> 16)), SrgbToLinear(std::uint8_t(p >> 8)),
                        SrgbToLinear(std::uint8_t(p)), float(p >> 24) / 255.0f});
    }
}

int PaletteMatcher::Nearest(std::uint32_t argb) const {
    if ((argb >> 24) == 0)
        argb = 0;
    if (const auto it = exact_.find(argb); it != exact_.end())
        return it->second;
    return NearestLinear(SrgbToLinear(std::uint8_t(argb >> 16)),
                         SrgbToLinear(std::uint8_t(argb >> 8)), SrgbToLinear(std::uint8_t(argb)),
                         float(argb >> 24) / 255.0f);
}

int PaletteMatcher::NearestLinear(float r, float g, float b, float a) const {
    // Strict less-than keeps the lowest index on ties; an empty palette yields 0.
    int best = 0;
    float bestDistance = 1e30f;
    for (std::size_t i = 0; i < palette_.size(); ++i) {
        const float* e = linear_.data() + 4 * i;
        const float d = (r - e[0]) * (r - e[0]) + (g - e[1]) * (g - e[1]) +
                        (b - e[2]) * (b - e[2]) + (a - e[3]) * (a - e[3]);
        if (d < bestDistance) {
            bestDistance = d;
            best = int(i);
        }
    }
    return best;
}

} // namespace quorvin
