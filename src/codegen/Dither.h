#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace quorvin {

// How colours are reduced to the levels a format keeps.
enum class Dither : std::uint8_t {
    None,           // each value rounded to the nearest level (1-bit: split at a threshold)
    FloydSteinberg, // error diffusion, serpentine, the whole error, in linear light
    Atkinson,       // error diffusion to six neighbours, 6/8 of the error, serpentine
    Ordered,        // an 8 x 8 Bayer matrix, in linear light
};

// The 8 x 8 Bayer matrix: each of 0..63 once, row by row.
inline constexpr std::array<std::uint8_t, 64> kBayer8{
    0,  32, 8,  40, 2,  34, 10, 42, 48, 16, 56, 24, 50, 18, 58, 26, 12, 44, 4,  36, 14, 46,
    6,  38, 60, 28, 52, 20, 62, 30, 54, 22, 3,  35, 11, 43, 1,  33, 9,  41, 51, 19, 59, 27,
    49, 17, 57, 25, 15, 47, 7,  39, 13, 45, 5,  37, 63, 31, 55, 23, 61, 29, 53, 21};

// An sRGB value 0..255 in linear light, 0..1.
float SrgbToLinear(std::uint8_t value);
// The sRGB curve for a value 0..1.
float SrgbFractionToLinear(float value);

// The 8-bit value that shows `level` of 0..maxLevel, rounded to nearest.
constexpr std::uint32_t ExpandLevel(std::uint32_t level, std::uint32_t maxLevel) {
    return (level * 255 + maxLevel / 2) / maxLevel;
}

// One 8-bit channel of a pixel word that a ChannelReducer reduces.
struct ReducedChannel {
    int shift;    // where its 8 bits are: 0, 8, 16 or 24
    int maxLevel; // 1 to 255: the levels kept are 0..maxLevel
    bool srgb;    // error measured after sRGB decoding (colour, luma); else as it is (alpha)
};

// Reduces rows of pixel words, up to four channels each, to the levels the
// channels keep. A pixel whose top byte is 0 is transparent: it is rounded
// without dithering and neither takes nor spreads error. Error diffusion
// never carries error past the ends of a row. Allocates at construction only.
class ChannelReducer {
public:
    // `expand`: write each level as the 8-bit value that shows it, else the
    // level itself. `threshold`: without dithering, where 1-bit channels
    // split (a value at or above it is 1).
    ChannelReducer(std::span<const ReducedChannel> channels, Dither dither, int threshold,
                   bool expand, int width);

    // Row `y` (0: the first row reduced; rows go in order): `out[x]` is
    // `in[x]` with each reduced channel's byte replaced.
    void Reduce(const std::uint32_t* in, std::uint32_t* out, int y);

    static constexpr int kSteps = 1024;
    static constexpr int kOne = 1 << 14; // linear light 1.0 in fixed point

    struct Tables {
        int shift = 0;
        std::array<float, 256> toLinear{};
        std::array<float, 256> levelLinear{};
        std::array<std::uint8_t, 256> plain{};  // level of each value, undithered
        std::array<std::uint8_t, 256> output{}; // what is written for each level
        // Error diffusion in fixed point: linear light times kOne.
        std::array<std::int32_t, 256> toFixed{};
        std::array<std::uint8_t, kSteps + 1> nearest{};      // the level nearest to i / kSteps
        std::array<std::int32_t, kSteps + 1> nearestFixed{}; // that level, linear light x kOne
        std::vector<std::uint8_t> ordered;                   // [bayer * 256 + value]: the level
    };

private:
    std::vector<Tables> tables_;
    Dither dither_;
    int width_;
    std::vector<std::int32_t> errors_; // three rows of (width + 4) x channels, fixed point
};

// Error diffusion over a palette: `nearest` gives the entry nearest to a
// colour in linear light (r, g, b, a, each 0..1), `entries` the entries as
// 0xAARRGGBB. Transparent pixels (alpha 0) take `plain` of their word.
class PaletteDiffuser {
public:
    using Nearest = std::function<int(float r, float g, float b, float a)>;
    using Plain = std::function<int(std::uint32_t argb)>;
    PaletteDiffuser(std::span<const std::uint32_t> entries, Dither dither, Nearest nearest,
                    Plain plain, int width);

    // Row `y` of pixels to palette indices.
    void Reduce(const std::uint32_t* in, std::uint8_t* out, int y);

private:
    std::vector<std::array<float, 4>> entries_; // linear r, g, b, a
    Dither dither_;
    Nearest nearest_;
    Plain plain_;
    int width_;
    float spread_; // ordered: how far the Bayer matrix moves a colour
    std::vector<float> errors_;
};

} // namespace quorvin
