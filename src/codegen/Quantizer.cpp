#include "codegen/Quantizer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

namespace quorvin {

namespace {

// ---- Colour space -------------------------------------------------------

// The weights of the two parts of a point (applied to the coordinates, so
// squared in the distance). Oklab alone spends the palette where the eye
// looks hardest (greens, lightness) and leaves red and blue errors that the
// sRGB part keeps in check.
constexpr float kOklabScale = 1.5f;
constexpr float kSrgbScale = 1.0f;
// Alpha's weight: large enough that an opaque colour is always nearer to any
// opaque entry than to a clear one (no two opaque points are 3 apart).
constexpr float kAlphaScale = 3.0f;
// Steps of each sRGB channel in the matcher's grid.
constexpr int kCells = 16;

double DecodeSrgb(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double EncodeSrgb(double linear) {
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

// sRGB byte -> linear light, decoded once.
const std::array<float, 256>& LinearTable() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[std::size_t(i)] = float(DecodeSrgb(i / 255.0));
        return t;
    }();
    return table;
}

// Linear light -> sRGB-encoded, for 0 to 1 by a table of 4096 steps read
// with linear interpolation (within 2e-5 of the curve), beyond by the curve,
// mirrored below 0.
float EncodeLinear(float v) {
    constexpr int kSteps = 4096;
    static const std::array<float, kSteps + 2> table = [] {
        std::array<float, kSteps + 2> t{};
        for (int i = 0; i <= kSteps + 1; ++i)
            t[std::size_t(i)] = float(EncodeSrgb(double(i) / kSteps));
        return t;
    }();
    if (!(v >= 0.0f && v <= 1.0f))
        return float(v < 0 ? -EncodeSrgb(-double(v)) : EncodeSrgb(double(v)));
    const float x = v * kSteps;
    const int i = int(x);
    const float f = x - float(i);
    return table[std::size_t(i)] + (table[std::size_t(i) + 1] - table[std::size_t(i)]) * f;
}

// The cube roots of four values, signed, to float precision: an estimate
// from the exponent bits and three Newton steps, on all four lanes at once
// (faster than std::cbrt, the same on every run). 0 gives about 5e-14.
void Cbrt4(float (&v)[4]) {
    float y[4], magnitude[4];
    for (int i = 0; i < 4; ++i) {
        magnitude[i] = std::fabs(v[i]);
        y[i] = std::bit_cast<float>(std::bit_cast<std::uint32_t>(magnitude[i]) / 3u + 0x2A514067u);
    }
    for (int step = 0; step < 3; ++step)
        for (int i = 0; i < 4; ++i)
            y[i] = (2.0f * y[i] + magnitude[i] / (y[i] * y[i])) * (1.0f / 3.0f);
    for (int i = 0; i < 4; ++i)
        v[i] = std::copysign(y[i], v[i]);
}

// Oklab's lightness and opponent axes from the cube roots of the cone
// responses; both steps are linear, the first with positive weights only.
constexpr double kToCone[3][3] = {{0.4122214708, 0.5363325363, 0.0514459929},
                                  {0.2119034982, 0.6806995451, 0.1073969566},
                                  {0.0883024619, 0.2817188376, 0.6299787005}};
constexpr double kToLab[3][3] = {{0.2104542553, 0.7936177850, -0.0040720468},
                                 {1.9779984951, -2.4285922050, 0.4505937099},
                                 {0.0259040371, 0.7827717662, -0.8086757660}};

// The point of a colour given both ways: linear light and sRGB-encoded.
ColourPoint MakePoint(const float (&linear)[3], const float (&srgb)[3], float alpha) {
    float cone[4] = {};
    for (int i = 0; i < 3; ++i)
        cone[i] = float(kToCone[i][0]) * linear[0] + float(kToCone[i][1]) * linear[1] +
                  float(kToCone[i][2]) * linear[2];
    Cbrt4(cone);
    ColourPoint p;
    const float lab = alpha * kOklabScale, rgb = alpha * kSrgbScale;
    for (int i = 0; i < 3; ++i) {
        p.c[i] = lab * (float(kToLab[i][0]) * cone[0] + float(kToLab[i][1]) * cone[1] +
                        float(kToLab[i][2]) * cone[2]);
        p.c[3 + i] = rgb * srgb[i];
    }
    p.c[6] = kAlphaScale * alpha;
    return p;
}

float Distance2(const ColourPoint& p, const ColourPoint& q) {
    float sum = 0;
    for (int i = 0; i < 8; ++i)
        sum += (p.c[i] - q.c[i]) * (p.c[i] - q.c[i]);
    return sum;
}

std::uint32_t HashWord(std::uint32_t v) {
    v ^= v >> 16;
    v *= 0x7FEB352Du;
    v ^= v >> 15;
    v *= 0x846CA68Bu;
    v ^= v >> 16;
    return v;
}

// The cell of the grid that an sRGB byte falls in.
const std::array<std::uint8_t, 256>& CellOfByte() {
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[std::size_t(i)] =
                std::uint8_t(std::min(kCells - 1, int(float(i) / 255.0f * float(kCells))));
        return t;
    }();
    return table;
}

// The box that the Oklab parts of the points of the opaque colours in one
// cell lie in: each cone response is smallest at the cell's darkest corner
// and largest at its lightest, and each Oklab axis is bounded from those by
// the signs of its weights. (The sRGB part's box is the cell itself.)
struct CellBox {
    float lo[3], hi[3];
};

const std::vector<CellBox>& CellBoxes() {
    static const std::vector<CellBox> boxes = [] {
        std::vector<CellBox> all;
        all.reserve(std::size_t(kCells) * kCells * kCells);
        for (int ir = 0; ir < kCells; ++ir)
            for (int ig = 0; ig < kCells; ++ig)
                for (int ib = 0; ib < kCells; ++ib) {
                    const int index[3] = {ir, ig, ib};
                    double linLo[3], linHi[3];
                    for (int i = 0; i < 3; ++i) {
                        linLo[i] = DecodeSrgb(double(index[i]) / kCells);
                        linHi[i] = DecodeSrgb(double(index[i] + 1) / kCells);
                    }
                    double coneLo[3], coneHi[3];
                    for (int i = 0; i < 3; ++i) {
                        coneLo[i] = std::cbrt(kToCone[i][0] * linLo[0] + kToCone[i][1] * linLo[1] +
                                              kToCone[i][2] * linLo[2]);
                        coneHi[i] = std::cbrt(kToCone[i][0] * linHi[0] + kToCone[i][1] * linHi[1] +
                                              kToCone[i][2] * linHi[2]);
                    }
                    CellBox box{};
                    for (int i = 0; i < 3; ++i) {
                        double lo = 0, hi = 0;
                        for (int k = 0; k < 3; ++k) {
                            const double w = kToLab[i][k];
                            lo += w * (w > 0 ? coneLo[k] : coneHi[k]);
                            hi += w * (w > 0 ? coneHi[k] : coneLo[k]);
                        }
                        // A margin for the float rounding of the points.
                        box.lo[i] = float(kOklabScale * lo - 1e-5);
                        box.hi[i] = float(kOklabScale * hi + 1e-5);
                    }
                    all.push_back(box);
                }
        return all;
    }();
    return boxes;
}

// The squared distances from v to the nearest and the farthest value in
// [lo, hi], added to `nearest` and `farthest`. Arithmetic only, no branch, so
// that loops over entries vectorise; the nearest distance is exact.
[[gnu::always_inline]] inline void AddAxis(float v, float lo, float hi, float& nearest,
                                           float& farthest) {
    const float below = lo - v, above = v - hi; // at most one is positive
    const float dn = 0.5f * (std::fabs(below) + below) + 0.5f * (std::fabs(above) + above);
    const float df = 0.5f * (hi - lo) + std::fabs(v - 0.5f * (lo + hi));
    nearest += dn * dn;
    farthest += df * df;
}

// The nearest of `points` to `point` by trying each; ties to the lowest index.
int NearestOf(std::span<const ColourPoint> points, const ColourPoint& point) {
    int best = -1;
    float bestDistance = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const float d = Distance2(point, points[i]);
        if (d < bestDistance) {
            bestDistance = d;
            best = int(i);
        }
    }
    return best;
}

} // namespace

// ---- PaletteMatcher -----------------------------------------------------

ColourPoint PaletteMatcher::PointOf(std::uint32_t argb) {
    const auto& linear = LinearTable();
    const std::uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    return MakePoint({linear[r], linear[g], linear[b]},
                     {float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f},
                     float(argb >> 24) / 255.0f);
}

ColourPoint PaletteMatcher::PointOfLinear(float r, float g, float b, float a) {
    return MakePoint({r, g, b}, {EncodeLinear(r), EncodeLinear(g), EncodeLinear(b)},
                     std::clamp(a, 0.0f, 1.0f));
}

ColourPoint PaletteMatcher::PointOfSrgb(float r, float g, float b, float a) {
    const auto decode = [](float v) { return float(DecodeSrgb(double(v))); };
    return MakePoint({decode(r), decode(g), decode(b)}, {r, g, b}, std::clamp(a, 0.0f, 1.0f));
}

std::uint32_t PaletteMatcher::ColourOf(const ColourPoint& p) {
    const auto byte = [](double v) {
        return std::uint32_t(std::lround(std::clamp(v * 255.0, 0.0, 255.0)));
    };
    const double a = double(p.c[6]) / kAlphaScale;
    const std::uint32_t alpha = byte(a);
    if (alpha == 0)
        return 0;
    const double k = 1.0 / (a * kSrgbScale);
    return alpha << 24 | byte(p.c[3] * k) << 16 | byte(p.c[4] * k) << 8 | byte(p.c[5] * k);
}

PaletteMatcher::PaletteMatcher(std::span<const std::uint32_t> palette) {
    if (palette.size() > 65536)
        throw std::invalid_argument("PaletteMatcher: more than 65536 entries");
    points_.reserve(palette.size());
    for (std::uint32_t argb : palette)
        points_.push_back(PointOf(argb));
    exactMask_ = std::bit_ceil(std::uint32_t(std::max<std::size_t>(palette.size(), 4) * 4)) - 1;
    exact_.assign(std::size_t(exactMask_) + 1, 0);
    for (std::size_t i = 0; i < palette.size(); ++i) {
        std::uint32_t slot = HashWord(palette[i]) & exactMask_;
        while (exact_[slot] != 0 && std::uint32_t(exact_[slot] >> 32) != palette[i])
            slot = (slot + 1) & exactMask_;
        if (exact_[slot] == 0)
            exact_[slot] = std::uint64_t(palette[i]) << 32 | (i + 1);
    }
    BuildGrid();
}

PaletteMatcher::PaletteMatcher(std::span<const ColourPoint> points)
    : points_(points.begin(), points.end()) {
    if (points_.size() > 65536)
        throw std::invalid_argument("PaletteMatcher: more than 65536 entries");
    BuildGrid();
}

// Each cell lists the entries whose smallest distance to the cell's box is
// within the smallest largest distance of any entry: only those can be
// nearest to a point inside it.
void PaletteMatcher::BuildGrid() {
    if (points_.empty())
        return;
    transparent_ = SearchAll({});
    const std::size_t n = points_.size();
    constexpr std::size_t kSteps = kCells;
    // Per sRGB channel, step and entry: the distances along that channel
    // (and the alpha axis, the same for every cell, in the red channel's).
    std::vector<float> stepNear(3 * kSteps * n), stepFar(3 * kSteps * n);
    for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t j = 0; j < kSteps; ++j) {
            const float lo = kSrgbScale * float(j) / kCells,
                        hi = kSrgbScale * float(j + 1) / kCells;
            for (std::size_t i = 0; i < n; ++i) {
                const float dt = k == 0 ? kAlphaScale - points_[i].c[6] : 0.0f;
                float nearest = dt * dt, farthest = dt * dt;
                AddAxis(points_[i].c[3 + k], lo - 1e-6f, hi + 1e-6f, nearest, farthest);
                stepNear[(k * kSteps + j) * n + i] = nearest;
                stepFar[(k * kSteps + j) * n + i] = farthest;
            }
        }
    cellStart_.assign(kSteps * kSteps * kSteps + 1, 0);
    cands_.clear();
    // The Oklab coordinates apart, so that the loop over entries vectorises.
    std::vector<float> lab[3];
    for (int k = 0; k < 3; ++k)
        for (const ColourPoint& p : points_)
            lab[k].push_back(p.c[k]);
    std::vector<float> rowNear(n), rowFar(n), near(n), far(n);
    const std::vector<CellBox>& boxes = CellBoxes();
    std::size_t cell = 0;
    for (std::size_t ir = 0; ir < kSteps; ++ir)
        for (std::size_t ig = 0; ig < kSteps; ++ig) {
            for (std::size_t i = 0; i < n; ++i) {
                rowNear[i] = stepNear[ir * n + i] + stepNear[(kSteps + ig) * n + i];
                rowFar[i] = stepFar[ir * n + i] + stepFar[(kSteps + ig) * n + i];
            }
            for (std::size_t ib = 0; ib < kSteps; ++ib, ++cell) {
                const CellBox box = boxes[cell];
                const float* blueNear = &stepNear[(2 * kSteps + ib) * n];
                const float* blueFar = &stepFar[(2 * kSteps + ib) * n];
                const float *l = lab[0].data(), *a = lab[1].data(), *b = lab[2].data();
                for (std::size_t i = 0; i < n; ++i) {
                    float nearest = rowNear[i] + blueNear[i], farthest = rowFar[i] + blueFar[i];
                    AddAxis(l[i], box.lo[0], box.hi[0], nearest, farthest);
                    AddAxis(a[i], box.lo[1], box.hi[1], nearest, farthest);
                    AddAxis(b[i], box.lo[2], box.hi[2], nearest, farthest);
                    near[i] = nearest;
                    far[i] = farthest;
                }
                float limit = *std::min_element(far.begin(), far.end());
                limit = limit * 1.0001f + 1e-9f; // rounding must not drop a candidate
                const std::size_t first = cands_.size();
                for (std::size_t i = 0; i < n; ++i)
                    if (near[i] <= limit)
                        cands_.push_back({near[i] * 0.9999f, std::uint16_t(i)});
                std::sort(cands_.begin() + std::ptrdiff_t(first), cands_.end(),
                          [](const Candidate& x, const Candidate& y) {
                              return x.bound != y.bound ? x.bound < y.bound : x.index < y.index;
                          });
                cellStart_[cell + 1] = std::uint32_t(cands_.size());
            }
        }
}

int PaletteMatcher::SearchAll(const ColourPoint& point) const {
    return NearestOf(points_, point);
}

int PaletteMatcher::Search(const ColourPoint& point) const {
    if (point.c[6] != kAlphaScale)
        return SearchAll(point);
    std::size_t cell = 0;
    for (int k = 3; k < 6; ++k) {
        const float v = point.c[k] * (float(kCells) / kSrgbScale);
        if (!(v >= 0.0f && v <= float(kCells)))
            return SearchAll(point); // beyond the opaque colours
        cell = cell * kCells + std::size_t(std::min(int(v), kCells - 1));
    }
    return SearchCell(point, cell);
}

int PaletteMatcher::SearchCell(const ColourPoint& point, std::size_t cell) const {
    int best = -1;
    float bestDistance = std::numeric_limits<float>::infinity();
    const Candidate* end = cands_.data() + cellStart_[cell + 1];
    for (const Candidate* c = cands_.data() + cellStart_[cell];
         c != end && c->bound <= bestDistance; ++c) {
        const float d = Distance2(point, points_[c->index]);
        if (d < bestDistance || (d == bestDistance && c->index < best)) {
            bestDistance = d;
            best = c->index;
        }
    }
    return best;
}

int PaletteMatcher::Nearest(std::uint32_t argb) const {
    if (points_.empty())
        return -1;
    if (!exact_.empty()) {
        for (std::uint32_t slot = HashWord(argb) & exactMask_; exact_[slot] != 0;
             slot = (slot + 1) & exactMask_)
            if (std::uint32_t(exact_[slot] >> 32) == argb)
                return int(std::uint32_t(exact_[slot]) - 1);
    }
    const std::uint32_t alpha = argb >> 24;
    if (alpha == 0)
        return transparent_;
    if (alpha != 255)
        return SearchAll(PointOf(argb));
    const auto& cellOf = CellOfByte();
    const std::size_t cell =
        (std::size_t(cellOf[(argb >> 16) & 0xFF]) * kCells + cellOf[(argb >> 8) & 0xFF]) * kCells +
        cellOf[argb & 0xFF];
    if (cellStart_[cell + 1] - cellStart_[cell] == 1)
        return cands_[cellStart_[cell]].index;
    return SearchCell(PointOf(argb), cell);
}

int PaletteMatcher::NearestLinear(float r, float g, float b, float a) const {
    if (points_.empty())
        return -1;
    if (!(a > 0.0f))
        return transparent_;
    return Search(PointOfLinear(r, g, b, a));
}

int PaletteMatcher::NearestPoint(const ColourPoint& point) const {
    if (points_.empty())
        return -1;
    if (point.c[6] == 0.0f)
        return transparent_;
    return Search(point);
}

// ---- BuildPalette -------------------------------------------------------

namespace {

// The colours of the picture when there are at most `maxColours`, in order
// of first appearance; empty when there are more.
std::vector<std::uint32_t> ExactColours(const PixelRows& pixels, int maxColours) {
    std::vector<std::uint32_t> colours;
    std::array<std::uint64_t, 1024> set{}; // argb << 32 | 1 for a used slot
    constexpr std::uint32_t kMask = 1023;
    std::uint32_t last = 0;
    bool any = false;
    for (int y = 0; y < pixels.height; ++y) {
        const std::uint32_t* row = pixels.Row(y);
        for (int x = 0; x < pixels.width; ++x) {
            std::uint32_t c = row[x];
            if ((c >> 24) == 0)
                c = 0;
            if (any && c == last)
                continue;
            any = true;
            last = c;
            std::uint32_t slot = HashWord(c) & kMask;
            while (set[slot] != 0 && std::uint32_t(set[slot] >> 32) != c)
                slot = (slot + 1) & kMask;
            if (set[slot] != 0)
                continue;
            if (int(colours.size()) == maxColours)
                return {};
            set[slot] = std::uint64_t(c) << 32 | 1;
            colours.push_back(c);
        }
    }
    return colours;
}

// A histogram entry: the pixels of one colour, or of one bucket of colours,
// with the sums of their channels.
struct Bucket {
    std::uint64_t key = 0; // the colour or the bucket number, + 1; 0 is free
    std::uint64_t count = 0;
    std::uint64_t r = 0, g = 0, b = 0, a = 0;
};

// The colours of a picture without its clear pixels (only counted): exact
// while there are at most kExactColours, then in buckets of the top 6 bits
// of each colour channel and 5 of alpha (the exact colours merged into
// theirs). The table grows by doubling, never per pixel.
class Histogram {
public:
    static constexpr std::size_t kExactColours = 1 << 15;

    Histogram() : slots_(1u << 12) {}

    void Add(const PixelRows& pixels) {
        std::uint32_t last = 0;
        Bucket* bucket = nullptr;
        for (int y = 0; y < pixels.height; ++y) {
            const std::uint32_t* row = pixels.Row(y);
            for (int x = 0; x < pixels.width; ++x) {
                const std::uint32_t c = row[x];
                if ((c >> 24) == 0) {
                    ++transparent_;
                    continue;
                }
                if (bucket == nullptr || c != last) {
                    bucket = &Find(c);
                    last = c;
                }
                ++bucket->count;
                bucket->a += c >> 24;
                bucket->r += (c >> 16) & 0xFF;
                bucket->g += (c >> 8) & 0xFF;
                bucket->b += c & 0xFF;
            }
        }
    }

    std::uint64_t Transparent() const { return transparent_; }
    const std::vector<Bucket>& Slots() const { return slots_; }

private:
    static std::uint64_t BucketKey(std::uint32_t c) {
        return ((c >> 27) << 18 | ((c >> 18) & 0x3F) << 12 | ((c >> 10) & 0x3F) << 6 |
                ((c >> 2) & 0x3F)) +
               1;
    }
    std::uint64_t Key(std::uint32_t c) const {
        return exact_ ? std::uint64_t(c) + 1 : BucketKey(c);
    }

    Bucket& Find(std::uint32_t c) {
        const std::uint64_t key = Key(c);
        Bucket& found = Place(key);
        if (found.key == key)
            return found;
        if (exact_ && used_ == kExactColours) {
            Rebuild(slots_.size(), false);
            return Find(c);
        }
        if ((used_ + 1) * 2 > slots_.size()) {
            Rebuild(slots_.size() * 2, exact_);
            return Find(c);
        }
        ++used_;
        found.key = key;
        return found;
    }
    // The slot of `key`, or the free slot where it would go.
    Bucket& Place(std::uint64_t key) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t slot = HashWord(std::uint32_t(key ^ (key >> 32))) & mask;
        while (slots_[slot].key != 0 && slots_[slot].key != key)
            slot = (slot + 1) & mask;
        return slots_[slot];
    }
    // Moves the entries into a table of `size` slots, merged into buckets
    // unless `exact`.
    void Rebuild(std::size_t size, bool exact) {
        std::vector<Bucket> old(size);
        old.swap(slots_);
        const bool wasExact = exact_;
        exact_ = exact;
        used_ = 0;
        for (const Bucket& b : old) {
            if (b.key == 0)
                continue;
            const std::uint64_t key =
                wasExact && !exact ? BucketKey(std::uint32_t(b.key - 1)) : b.key;
            Bucket& into = Place(key);
            if (into.key == 0) {
                into.key = key;
                ++used_;
            }
            into.count += b.count;
            into.r += b.r;
            into.g += b.g;
            into.b += b.b;
            into.a += b.a;
        }
    }

    std::vector<Bucket> slots_;
    std::size_t used_ = 0;
    bool exact_ = true;
    std::uint64_t transparent_ = 0;
};

// A colour of the histogram as the quantiser sees it: its point and weight.
struct Sample {
    ColourPoint point;
    float weight;
};

constexpr int kAxes = 7; // the coordinates of a point that vary

// Sums over a set of samples, for means and the squared error around them.
struct Moments {
    double w = 0;
    double sum[kAxes] = {};
    double squares = 0;

    void Add(const Sample& s) {
        const double wt = s.weight;
        w += wt;
        for (int k = 0; k < kAxes; ++k) {
            const double v = s.point.c[k];
            sum[k] += wt * v;
            squares += wt * v * v;
        }
    }
    double Error() const {
        if (w <= 0)
            return 0.0;
        double centre = 0;
        for (double v : sum)
            centre += v * v;
        return squares - centre / w;
    }
    // The mean, moved to the point of the colour whose sRGB channels are the
    // mean's (the mean of points need not be the point of a colour).
    ColourPoint Centre() const {
        const double alpha = sum[6] / w / kAlphaScale;
        if (alpha <= 0)
            return {};
        const auto channel = [&](int k) { return float(sum[k] / w / alpha / kSrgbScale); };
        return PaletteMatcher::PointOfSrgb(channel(3), channel(4), channel(5), float(alpha));
    }
};

float Coordinate(const ColourPoint& p, int axis) {
    return p.c[axis];
}

// A box of median cut: samples [begin, end) and their moments.
struct Box {
    std::size_t begin, end;
    Moments moments;
    bool settled = false; // no split separates its samples
};

Moments MomentsOf(const std::vector<Sample>& samples, std::size_t begin, std::size_t end) {
    Moments m;
    for (std::size_t i = begin; i < end; ++i)
        m.Add(samples[i]);
    return m;
}

// Splits boxes until there are `count` (or no box can be split): always the
// box with the largest squared error, along its axis of largest variance,
// where the two halves have the smallest squared error along that axis.
std::vector<ColourPoint> MedianCut(std::vector<Sample>& samples, int count) {
    std::vector<Box> boxes{{0, samples.size(), MomentsOf(samples, 0, samples.size())}};
    while (int(boxes.size()) < count) {
        std::size_t pick = boxes.size();
        double worst = 0;
        for (std::size_t i = 0; i < boxes.size(); ++i)
            if (!boxes[i].settled && boxes[i].end - boxes[i].begin > 1 &&
                boxes[i].moments.Error() > worst) {
                worst = boxes[i].moments.Error();
                pick = i;
            }
        if (pick == boxes.size())
            break;
        Box box = boxes[pick];
        // The axis of largest variance.
        int axis = 0;
        double largest = -1;
        for (int k = 0; k < kAxes; ++k) {
            double sum = 0, squares = 0;
            for (std::size_t i = box.begin; i < box.end; ++i) {
                const double v = Coordinate(samples[i].point, k);
                sum += samples[i].weight * v;
                squares += samples[i].weight * v * v;
            }
            const double variance = squares - sum * sum / box.moments.w;
            if (variance > largest) {
                largest = variance;
                axis = k;
            }
        }
        const auto first = samples.begin() + std::ptrdiff_t(box.begin);
        const auto last = samples.begin() + std::ptrdiff_t(box.end);
        std::sort(first, last, [axis](const Sample& x, const Sample& y) {
            const float cx = Coordinate(x.point, axis), cy = Coordinate(y.point, axis);
            if (cx != cy)
                return cx < cy;
            // Ties in a fixed order, so the result does not depend on the sort.
            for (int k = 0; k < kAxes; ++k)
                if (Coordinate(x.point, k) != Coordinate(y.point, k))
                    return Coordinate(x.point, k) < Coordinate(y.point, k);
            return x.weight < y.weight;
        });
        // The split that leaves the most variance between the halves.
        double sumW = 0, sumX = 0;
        const double totalW = box.moments.w;
        double totalX = 0;
        for (std::size_t i = box.begin; i < box.end; ++i)
            totalX += samples[i].weight * double(Coordinate(samples[i].point, axis));
        std::size_t cut = box.begin + 1;
        double best = -1;
        for (std::size_t i = box.begin; i + 1 < box.end; ++i) {
            sumW += samples[i].weight;
            sumX += samples[i].weight * double(Coordinate(samples[i].point, axis));
            if (Coordinate(samples[i].point, axis) == Coordinate(samples[i + 1].point, axis))
                continue;
            const double restW = totalW - sumW, restX = totalX - sumX;
            const double between = sumX * sumX / sumW + restX * restX / restW;
            if (between > best) {
                best = between;
                cut = i + 1;
            }
        }
        if (best < 0) { // every sample at one coordinate on this axis
            boxes[pick].settled = true;
            continue;
        }
        boxes[pick] = {box.begin, cut, MomentsOf(samples, box.begin, cut)};
        boxes.push_back({cut, box.end, MomentsOf(samples, cut, box.end)});
    }
    std::vector<ColourPoint> means;
    for (const Box& box : boxes)
        means.push_back(MomentsOf(samples, box.begin, box.end).Centre());
    return means;
}

// Moves each centre to the mean of the samples nearest to it, `rounds`
// times or until no sample changes its centre. A matcher's grid pays off
// only for many samples; both ways give the same nearest centre.
void KMeans(const std::vector<Sample>& samples, std::vector<ColourPoint>& centres, int rounds) {
    constexpr std::size_t kFewSamples = 4096;
    std::vector<int> owner(samples.size(), -1);
    std::vector<Moments> sums;
    for (int round = 0; round < rounds; ++round) {
        std::optional<PaletteMatcher> matcher;
        if (samples.size() > kFewSamples)
            matcher.emplace(std::span<const ColourPoint>(centres));
        sums.assign(centres.size(), Moments{});
        bool changed = false;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const int nearest = matcher ? matcher->NearestPoint(samples[i].point)
                                        : NearestOf(centres, samples[i].point);
            changed |= nearest != owner[i];
            owner[i] = nearest;
            sums[std::size_t(nearest)].Add(samples[i]);
        }
        if (!changed)
            break;
        for (std::size_t k = 0; k < centres.size(); ++k)
            if (sums[k].w > 0)
                centres[k] = sums[k].Centre(); // an empty cluster keeps its centre
    }
}

} // namespace

std::vector<std::uint32_t> BuildPalette(const PixelRows& pixels, int maxColours) {
    if (maxColours < 1 || maxColours > 256)
        throw std::invalid_argument("BuildPalette: maxColours must be 1 to 256");
    if (pixels.PixelCount() == 0)
        return {};
    std::vector<std::uint32_t> palette = ExactColours(pixels, maxColours);
    if (!palette.empty())
        return palette;

    Histogram histogram;
    histogram.Add(pixels);
    std::vector<Sample> samples;
    for (const Bucket& b : histogram.Slots()) {
        if (b.key == 0)
            continue;
        const auto mean = [&](std::uint64_t sum) {
            return float(double(sum) / double(b.count) / 255.0);
        };
        samples.push_back({PaletteMatcher::PointOfSrgb(mean(b.r), mean(b.g), mean(b.b), mean(b.a)),
                           float(b.count)});
    }
    const bool transparent = histogram.Transparent() > 0;
    const int colours = maxColours - (transparent ? 1 : 0);
    if (colours > 0) {
        std::vector<ColourPoint> centres = MedianCut(samples, colours);
        KMeans(samples, centres, 8);
        if (transparent)
            palette.push_back(0);
        for (const ColourPoint& c : centres)
            palette.push_back(PaletteMatcher::ColourOf(c));
    } else {
        palette.push_back(0);
    }
    return palette;
}

} // namespace quorvin
