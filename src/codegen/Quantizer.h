#pragma once

#include "common/PixelRows.h"

#include <cstdint>
#include <span>
#include <vector>

namespace quorvin {

// The palette of an indexed picture: at most maxColours (1 to 256) entries as
// 0xAARRGGBB words. Every pixel with alpha 0 counts as the one transparent
// colour 0x00000000. A picture with at most maxColours distinct colours
// (alpha included) gets exactly those, in order of first appearance, rows
// from the top. Otherwise the palette is quantised in the space of
// ColourPoint (below): median cut, then k-means, over a histogram of the
// colours (exact up to 32768 colours, else 6 bits of each colour channel and
// 5 of alpha); when the picture has transparent pixels,
// entry 0 is 0x00000000 and they all map to it. The same pixels give the same
// palette on every run. An empty picture gives an empty palette. Throws
// std::invalid_argument when maxColours is outside 1 to 256.
std::vector<std::uint32_t> BuildPalette(const PixelRows& pixels, int maxColours);

// A point in the space where colours are compared: Oklab (L about 0 to 1, a
// and b about -0.3 to 0.3) scaled by 1.5, for a perceptual distance, beside
// the sRGB-encoded channels (0 to 1), so that each channel's error also counts
// as a viewer of the bytes sees it; both parts multiplied by alpha (0 to 1),
// then alpha x 3 (so an opaque colour is never nearer to a clear entry than to
// an opaque one). The distance of two colours is the Euclidean distance of their
// points, so every colour with alpha 0 is the same point. c[7] is 0 (eight
// floats compare in two vector steps).
struct ColourPoint {
    float c[8] = {};
};

// The nearest palette entry to a colour, for every pixel of a picture: the
// palette's points are laid into a grid over the opaque colours, each cell
// holding the few entries that can be nearest inside it. Read-only after
// construction (one matcher may serve several threads); no call allocates.
class PaletteMatcher {
public:
    // `palette` holds 0xAARRGGBB words (an empty one matches nothing; more
    // than 65536 throw std::invalid_argument).
    explicit PaletteMatcher(std::span<const std::uint32_t> palette);
    // For points that are not palette colours (the quantiser's centroids).
    explicit PaletteMatcher(std::span<const ColourPoint> points);

    // The index of the entry nearest to `argb`; an exact palette colour maps
    // to its own entry (the first of equal ones), ties to the lowest index.
    // -1 when the palette is empty.
    int Nearest(std::uint32_t argb) const;
    // The same for a colour in linear light (0 to 1 per channel; values
    // beyond, as error diffusion makes, are compared as they are) and alpha
    // (clamped to 0 to 1).
    int NearestLinear(float r, float g, float b, float a) const;
    // The same for a point of the comparison space.
    int NearestPoint(const ColourPoint& point) const;

    // The point of an 0xAARRGGBB colour, of a linear-light one and of an
    // sRGB-encoded one (0 to 1 per channel), and the colour of a point (from
    // its sRGB part, rounded).
    static ColourPoint PointOf(std::uint32_t argb);
    static ColourPoint PointOfLinear(float r, float g, float b, float a);
    static ColourPoint PointOfSrgb(float r, float g, float b, float a);
    static std::uint32_t ColourOf(const ColourPoint& point);

private:
    void BuildGrid();
    int Search(const ColourPoint& point) const;
    int SearchAll(const ColourPoint& point) const;
    int SearchCell(const ColourPoint& point, std::size_t cell) const;

    std::vector<ColourPoint> points_;
    // Exact colours, open addressing: argb << 32 | (index + 1); 0 is free.
    std::vector<std::uint64_t> exact_;
    std::uint32_t exactMask_ = 0;
    int transparent_ = -1; // the entry nearest to every colour with alpha 0
    // The grid over opaque colours, in steps of each sRGB channel: cell
    // (r, g, b) lists the entries that can be nearest inside it in
    // cands_[cellStart_[cell] .. cellStart_[cell + 1]), nearest bound first.
    struct Candidate {
        float bound; // at most the distance of any point in the cell
        std::uint16_t index;
    };
    std::vector<std::uint32_t> cellStart_;
    std::vector<Candidate> cands_;
};

} // namespace quorvin
