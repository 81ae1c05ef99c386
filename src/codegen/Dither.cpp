#include "codegen/Dither.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace quorvin {
namespace {

// Error rows hold two spare pixels on each side, where what falls off the
// row's ends lands and is dropped.
constexpr int kPad = 2;

std::array<float, 256> MakeSrgbTable() {
    std::array<float, 256> table{};
    for (int v = 0; v < 256; ++v)
        table[std::size_t(v)] = SrgbFractionToLinear(float(v) / 255.0f);
    return table;
}

const std::array<float, 256> kSrgb = MakeSrgbTable();

// Adds `err` of channel `c` to the neighbours that the kernel feeds, ahead
// of the pixel at `x` (in padded units) in direction `dir`.
template <bool kAtkinson, int C>
inline void Spread(float* e0, float* e1, float* e2, int x, int dir, int c, float err) {
    if constexpr (kAtkinson) {
        const float e = err * 0.125f;
        e0[(x + dir) * C + c] += e;
        e0[(x + 2 * dir) * C + c] += e;
        e1[(x - dir) * C + c] += e;
        e1[x * C + c] += e;
        e1[(x + dir) * C + c] += e;
        e2[x * C + c] += e;
    } else {
        (void)e2;
        e0[(x + dir) * C + c] += err * (7.0f / 16);
        e1[(x - dir) * C + c] += err * (3.0f / 16);
        e1[x * C + c] += err * (5.0f / 16);
        e1[(x + dir) * C + c] += err * (1.0f / 16);
    }
}

inline std::uint32_t Put(std::uint32_t word, int shift, std::uint32_t value) {
    return (word & ~(0xFFu << shift)) | value << shift;
}

// One row of error diffusion, in fixed point (linear light times kOne), so
// that the chain from one pixel to the next is a few integer operations and
// the error is split without loss. The error bound for the next pixel of the
// row stays in registers (`ahead`, and for Atkinson `further`).
template <int C, bool kAtkinson>
void DiffuseRow(const ChannelReducer::Tables* tables, const std::uint32_t* in, std::uint32_t* out,
                int width, std::int32_t* e0, std::int32_t* e1, std::int32_t* e2, bool reverse) {
    constexpr int kShift = std::countr_zero(unsigned(ChannelReducer::kOne)) -
                           std::countr_zero(unsigned(ChannelReducer::kSteps));
    const int dir = reverse ? -1 : 1;
    std::int32_t ahead[std::size_t(C)] = {};
    std::int32_t further[std::size_t(C)] = {};
    // Floyd-Steinberg: the next row's slot behind the pixel is complete once
    // the pixel has given it its share, and is stored once; `done` holds
    // that slot's shares so far, `next` the share of the slot under the
    // pixel ahead.
    std::int32_t done[std::size_t(C)] = {};
    std::int32_t next[std::size_t(C)] = {};
    for (int i = 0; i < width; ++i) {
        const int x = reverse ? width - 1 - i : i;
        const int px = x + kPad;
        const std::uint32_t p = in[x];
        std::uint32_t q = p;
        if ((p >> 24) == 0) {
            for (int c = 0; c < C; ++c) {
                const ChannelReducer::Tables& t = tables[c];
                q = Put(q, t.shift, t.output[t.plain[(p >> t.shift) & 0xFFu]]);
                ahead[c] = further[c];
                further[c] = 0;
                if constexpr (!kAtkinson) {
                    e1[(px - dir) * C + c] = done[c];
                    done[c] = next[c];
                    next[c] = 0;
                }
            }
            out[x] = q;
            continue;
        }
        for (int c = 0; c < C; ++c) {
            const ChannelReducer::Tables& t = tables[c];
            const std::int32_t want = t.toFixed[(p >> t.shift) & 0xFFu] + e0[px * C + c] + ahead[c];
            const std::size_t place = std::size_t(
                std::clamp((want + (1 << (kShift - 1))) >> kShift, 0, ChannelReducer::kSteps));
            const std::int32_t err = want - t.nearestFixed[place];
            if constexpr (kAtkinson) {
                const std::int32_t e = err >> 3; // six eighths spread, by design
                ahead[c] = further[c] + e;
                further[c] = e;
                e1[(px - dir) * C + c] += e;
                e1[px * C + c] += e;
                e1[(px + dir) * C + c] += e;
                e2[px * C + c] += e;
            } else {
                const std::int32_t e7 = (err * 7) >> 4, e3 = (err * 3) >> 4, e5 = (err * 5) >> 4;
                ahead[c] = e7;
                e1[(px - dir) * C + c] = done[c] + e3;
                done[c] = next[c] + e5;
                next[c] = err - e7 - e3 - e5; // the rest: none lost
            }
            q = Put(q, t.shift, t.output[t.nearest[place]]);
        }
        out[x] = q;
    }
    if constexpr (!kAtkinson) {
        // The slot under the last pixel; the one beyond the row is dropped.
        const int last = (reverse ? 0 : width - 1) + kPad;
        for (int c = 0; c < C; ++c)
            e1[last * C + c] = done[c];
    }
}

} // namespace

float SrgbFractionToLinear(float value) {
    return value <= 0.04045f ? value / 12.92f : std::pow((value + 0.055f) / 1.055f, 2.4f);
}

float SrgbToLinear(std::uint8_t value) {
    return kSrgb[value];
}

ChannelReducer::ChannelReducer(std::span<const ReducedChannel> channels, Dither dither,
                               int threshold, bool expand, int width)
    : dither_(dither), width_(width) {
    for (const ReducedChannel& channel : channels) {
        Tables t;
        t.shift = channel.shift;
        const std::uint32_t max = std::uint32_t(channel.maxLevel);
        for (std::uint32_t v = 0; v < 256; ++v) {
            t.toLinear[v] = channel.srgb ? kSrgb[v] : float(v) / 255.0f;
            t.toFixed[v] = std::int32_t(std::lround(t.toLinear[v] * float(kOne)));
            t.plain[v] = std::uint8_t(max == 1 ? (v >= std::uint32_t(threshold) ? 1 : 0)
                                               : (v * max + 127) / 255);
        }
        for (std::uint32_t level = 0; level <= max; ++level) {
            const float fraction = float(level) / float(max);
            t.levelLinear[level] = channel.srgb ? SrgbFractionToLinear(fraction) : fraction;
            t.output[level] = std::uint8_t(expand ? ExpandLevel(level, max) : level);
        }
        std::uint32_t level = 0;
        for (int i = 0; i <= kSteps; ++i) {
            const float want = float(i) / float(kSteps);
            while (level < max && want - t.levelLinear[level] > t.levelLinear[level + 1] - want)
                ++level;
            t.nearest[std::size_t(i)] = std::uint8_t(level);
            t.nearestFixed[std::size_t(i)] =
                std::int32_t(std::lround(t.levelLinear[level] * float(kOne)));
        }
        if (dither == Dither::Ordered) {
            // A value between two levels takes the upper one where its place
            // between them, in linear light, passes the matrix's threshold.
            t.ordered.resize(64 * 256);
            for (std::uint32_t v = 0; v < 256; ++v) {
                const float linear = t.toLinear[v];
                std::uint32_t lo = 0;
                while (lo + 1 < max && t.levelLinear[lo + 1] <= linear)
                    ++lo;
                const std::uint32_t hi = std::min(lo + 1, max);
                const float span = t.levelLinear[hi] - t.levelLinear[lo];
                const float place = span > 0 ? (linear - t.levelLinear[lo]) / span : 0.0f;
                for (std::uint32_t b = 0; b < 64; ++b)
                    t.ordered[b * 256 + v] =
                        std::uint8_t(place > (float(b) + 0.5f) / 64.0f ? hi : lo);
            }
        }
        tables_.push_back(std::move(t));
    }
    if (dither == Dither::FloydSteinberg || dither == Dither::Atkinson)
        errors_.assign(3 * std::size_t(width + 2 * kPad) * tables_.size(), 0);
}

void ChannelReducer::Reduce(const std::uint32_t* in, std::uint32_t* out, int y) {
    const int count = int(tables_.size());
    if (dither_ == Dither::None || dither_ == Dither::Ordered) {
        const std::uint8_t* bayer = kBayer8.data() + (y & 7) * 8;
        for (int x = 0; x < width_; ++x) {
            const std::uint32_t p = in[x];
            std::uint32_t q = p;
            const bool plain = dither_ == Dither::None || (p >> 24) == 0;
            for (const Tables& t : tables_) {
                const std::uint32_t v = (p >> t.shift) & 0xFFu;
                const std::uint8_t level =
                    plain ? t.plain[v] : t.ordered[std::size_t(bayer[x & 7]) * 256 + v];
                q = Put(q, t.shift, t.output[level]);
            }
            out[x] = q;
        }
        return;
    }
    const std::size_t rowSize = std::size_t(width_ + 2 * kPad) * std::size_t(count);
    std::int32_t* e0 = errors_.data() + std::size_t(y % 3) * rowSize;
    std::int32_t* e1 = errors_.data() + std::size_t((y + 1) % 3) * rowSize;
    std::int32_t* e2 = errors_.data() + std::size_t((y + 2) % 3) * rowSize;
    const bool reverse = (y & 1) != 0;
    const bool atkinson = dither_ == Dither::Atkinson;
    const Tables* t = tables_.data();
    const auto run = [&](auto channels) {
        constexpr int C = decltype(channels)::value;
        if (atkinson)
            DiffuseRow<C, true>(t, in, out, width_, e0, e1, e2, reverse);
        else
            DiffuseRow<C, false>(t, in, out, width_, e0, e1, e2, reverse);
    };
    switch (count) {
    case 1:
        run(std::integral_constant<int, 1>{});
        break;
    case 2:
        run(std::integral_constant<int, 2>{});
        break;
    case 3:
        run(std::integral_constant<int, 3>{});
        break;
    default:
        run(std::integral_constant<int, 4>{});
        break;
    }
    std::fill(e0, e0 + rowSize, 0); // the row after next starts clean
}

PaletteDiffuser::PaletteDiffuser(std::span<const std::uint32_t> entries, Dither dither,
                                 Nearest nearest, Plain plain, int width)
    : dither_(dither), nearest_(std::move(nearest)), plain_(std::move(plain)), width_(width) {
    for (const std::uint32_t e : entries)
        entries_.push_back({kSrgb[(e >> 16) & 0xFFu], kSrgb[(e >> 8) & 0xFFu], kSrgb[e & 0xFFu],
                            float(e >> 24) / 255.0f});
    // Ordered dithering moves each colour by up to about the distance
    // between neighbouring entries of an evenly spread palette.
    const float side = std::cbrt(float(std::max<std::size_t>(entries.size(), 2)));
    spread_ = std::min(1.0f, 1.0f / std::max(side - 1.0f, 1e-3f));
    if (dither == Dither::FloydSteinberg || dither == Dither::Atkinson)
        errors_.assign(3 * std::size_t(width + 2 * kPad) * 4, 0.0f);
}

void PaletteDiffuser::Reduce(const std::uint32_t* in, std::uint8_t* out, int y) {
    constexpr int C = 4;
    const auto linear = [](std::uint32_t p) {
        return std::array<float, 4>{kSrgb[(p >> 16) & 0xFFu], kSrgb[(p >> 8) & 0xFFu],
                                    kSrgb[p & 0xFFu], float(p >> 24) / 255.0f};
    };
    if (dither_ == Dither::None || dither_ == Dither::Ordered) {
        for (int x = 0; x < width_; ++x) {
            const std::uint32_t p = in[x];
            if (dither_ == Dither::None || (p >> 24) == 0) {
                out[x] = std::uint8_t(plain_(p));
                continue;
            }
            const float shift =
                (float(kBayer8[std::size_t((y & 7) * 8 + (x & 7))]) + 0.5f) / 64.0f - 0.5f;
            std::array<float, 4> c = linear(p);
            for (float& v : c)
                v = std::clamp(v + shift * spread_, 0.0f, 1.0f);
            out[x] = std::uint8_t(nearest_(c[0], c[1], c[2], c[3]));
        }
        return;
    }
    const std::size_t rowSize = std::size_t(width_ + 2 * kPad) * C;
    float* e0 = errors_.data() + std::size_t(y % 3) * rowSize;
    float* e1 = errors_.data() + std::size_t((y + 1) % 3) * rowSize;
    float* e2 = errors_.data() + std::size_t((y + 2) % 3) * rowSize;
    const bool reverse = (y & 1) != 0;
    const int dir = reverse ? -1 : 1;
    for (int i = 0; i < width_; ++i) {
        const int x = reverse ? width_ - 1 - i : i;
        const std::uint32_t p = in[x];
        if ((p >> 24) == 0) {
            out[x] = std::uint8_t(plain_(p));
            continue;
        }
        const int px = x + kPad;
        std::array<float, 4> want = linear(p);
        std::array<float, 4> clamped{};
        for (int c = 0; c < C; ++c) {
            want[std::size_t(c)] += e0[px * C + c];
            clamped[std::size_t(c)] = std::clamp(want[std::size_t(c)], 0.0f, 1.0f);
        }
        const int index = nearest_(clamped[0], clamped[1], clamped[2], clamped[3]);
        out[x] = std::uint8_t(index);
        const std::array<float, 4>& got = entries_[std::size_t(index)];
        for (int c = 0; c < C; ++c) {
            // Measured from the colour the display can show: what lies
            // beyond 0..1 no palette entry can ever pay back, and carrying
            // it along smears strong edges.
            const float err = clamped[std::size_t(c)] - got[std::size_t(c)];
            if (dither_ == Dither::Atkinson)
                Spread<true, C>(e0, e1, e2, px, dir, c, err);
            else
                Spread<false, C>(e0, e1, e2, px, dir, c, err);
        }
    }
    std::fill(e0, e0 + rowSize, 0.0f);
}

} // namespace quorvin
