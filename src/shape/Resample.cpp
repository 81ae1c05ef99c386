#include "shape/Resample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

namespace quorvin {
namespace {

constexpr double kLobes = 3.0;
constexpr int kChannels = 4; // linear red, green, blue times alpha; alpha

double Sinc(double x) {
    if (x == 0.0)
        return 1.0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

double Lanczos(double x) {
    return std::abs(x) < kLobes ? Sinc(x) * Sinc(x / kLobes) : 0.0;
}

double SrgbToLinear(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// The conversions between 8-bit sRGB and linear light, made once.
struct LightTables {
    std::array<float, 256> linear;   // sRGB code -> linear value
    std::array<float, 256> fraction; // alpha code -> alpha in [0, 1]
    // thresholds[k]: the least linear value whose sRGB code rounds to k + 1;
    // past the last code, one no value reaches.
    std::array<float, 256> thresholds;
    // first[i]: the sRGB code of the linear value i / kSteps. The steepest
    // part of the curve (12.92 * 255 codes per unit near 0) rises by less
    // than one code over 1 / kSteps, so at most one threshold lies between
    // i / kSteps and any value up to (i + 1) / kSteps.
    static constexpr int kSteps = 4096;
    static_assert(kSteps > 12.92 * 255);
    std::array<std::uint8_t, kSteps + 1> first;

    LightTables() {
        for (int k = 0; k < 256; ++k) {
            linear[std::size_t(k)] = float(SrgbToLinear(k / 255.0));
            fraction[std::size_t(k)] = float(k / 255.0);
        }
        for (int k = 0; k < 255; ++k)
            thresholds[std::size_t(k)] = float(SrgbToLinear((k + 0.5) / 255.0));
        thresholds[255] = 2.0f;
        for (int i = 0; i <= kSteps; ++i) {
            const float v = float(i) / kSteps;
            first[std::size_t(i)] = std::uint8_t(
                std::upper_bound(thresholds.begin(), thresholds.end(), v) - thresholds.begin());
        }
    }

    // The sRGB code nearest to the linear value `v` in [0, 1].
    std::uint32_t Encode(float v) const {
        // v * kSteps is exact (a power of two), so first[i] never passes v's code.
        const std::uint32_t code = first[unsigned(int(v * kSteps))];
        return code + (v >= thresholds[code] ? 1u : 0u);
    }
};

const LightTables& Light() {
    static const LightTables tables;
    return tables;
}

// A one-dimensional resampling from `in` samples to `out`: for each output
// sample the first input sample it reads and its weights, `stride` apart.
struct Taps {
    int stride = 0; // the most weights of any output sample
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights;

    const float* Weights(int i) const { return weights.data() + std::ptrdiff_t(i) * stride; }
};

Taps MakeTaps(int in, int out) {
    Taps taps;
    taps.first.resize(std::size_t(out));
    taps.count.resize(std::size_t(out));
    if (in == out) { // a plain copy, exactly
        taps.stride = 1;
        taps.weights.assign(std::size_t(out), 1.0f);
        for (int i = 0; i < out; ++i) {
            taps.first[std::size_t(i)] = i;
            taps.count[std::size_t(i)] = 1;
        }
        return taps;
    }
    // Sample k covers [k, k + 1); output sample i is centred on (i + 0.5) *
    // scale in input units. Shrinking widens the kernel by the scale factor.
    const double scale = double(in) / out;
    const double spread = std::max(scale, 1.0);
    const double support = kLobes * spread;
    taps.stride = std::min(2 * int(std::ceil(support)) + 1, in);
    taps.weights.assign(std::size_t(out) * std::size_t(taps.stride), 0.0f);
    std::vector<double> w(std::size_t(taps.stride));
    for (int i = 0; i < out; ++i) {
        const double centre = (i + 0.5) * scale;
        const int lo = std::max(int(std::floor(centre - support + 0.5)), 0);
        const int hi = std::min(int(std::floor(centre + support + 0.5)), in);
        const int n = std::min(hi - lo, taps.stride);
        double sum = 0.0;
        for (int k = 0; k < n; ++k)
            sum += w[std::size_t(k)] = Lanczos((lo + k + 0.5 - centre) / spread);
        float* row = taps.weights.data() + std::ptrdiff_t(i) * taps.stride;
        for (int k = 0; k < n; ++k)
            row[k] = float(w[std::size_t(k)] / sum);
        taps.first[std::size_t(i)] = lo;
        taps.count[std::size_t(i)] = n;
    }
    return taps;
}

// One row of 0xAARRGGBB pixels as linear premultiplied channels.
void DecodeRow(const std::uint32_t* pixels, int width, float* out) {
    const LightTables& light = Light();
    for (int x = 0; x < width; ++x) {
        const std::uint32_t p = pixels[x];
        const float a = light.fraction[p >> 24];
        out[0] = light.linear[(p >> 16) & 0xFFu] * a;
        out[1] = light.linear[(p >> 8) & 0xFFu] * a;
        out[2] = light.linear[p & 0xFFu] * a;
        out[3] = a;
        out += kChannels;
    }
}

// One row of linear premultiplied channels back as 0xAARRGGBB pixels.
void EncodeRow(const float* in, int width, std::uint32_t* pixels) {
    const LightTables& light = Light();
    for (int x = 0; x < width; ++x, in += kChannels) {
        const float a = std::min(in[3], 1.0f);
        const auto alpha = a > 0.0f ? unsigned(int(a * 255.0f + 0.5f)) : 0u;
        if (alpha == 0) {
            pixels[x] = 0;
            continue;
        }
        const float unmultiply = 1.0f / in[3];
        const auto code = [&](float v) {
            return light.Encode(std::clamp(v * unmultiply, 0.0f, 1.0f));
        };
        pixels[x] = alpha << 24 | code(in[0]) << 16 | code(in[1]) << 8 | code(in[2]);
    }
}

// Four channels in one register where the machine has them (a GCC and
// Clang extension, lowered to plain code elsewhere).
using Quad = float __attribute__((vector_size(16)));

Quad LoadQuad(const float* p) {
    Quad q;
    std::memcpy(&q, p, sizeof q);
    return q;
}

// Resamples one row of channels along its length.
void FilterRow(const float* in, const Taps& taps, int out, float* result) {
    for (int i = 0; i < out; ++i, result += kChannels) {
        const float* w = taps.Weights(i);
        const float* s = in + std::ptrdiff_t(taps.first[std::size_t(i)]) * kChannels;
        Quad sum = {};
        for (int k = 0, n = taps.count[std::size_t(i)]; k < n; ++k, s += kChannels)
            sum += w[k] * LoadQuad(s);
        std::memcpy(result, &sum, sizeof sum);
    }
}

} // namespace

Picture Resample(const Picture& picture, int width, int height) {
    const int inWidth = picture.width;
    const int inHeight = picture.height;
    const Taps across = MakeTaps(inWidth, width);
    const Taps down = MakeTaps(inHeight, height);

    // The rows kept between the two passes are as wide as the narrower of
    // the input and the output: filtered across first when the picture
    // narrows, down first when it widens.
    const bool acrossFirst = width <= inWidth;
    const int ringWidth = acrossFirst ? width : inWidth;
    const std::ptrdiff_t ringStride = std::ptrdiff_t(ringWidth) * kChannels;
    const int ringRows = std::min(down.stride, inHeight);
    std::vector<float> ring(std::size_t(ringStride) * std::size_t(ringRows));
    std::vector<float> decoded(acrossFirst ? std::size_t(inWidth) * kChannels : 0);
    std::vector<float> column(static_cast<std::size_t>(ringStride)); // a row filtered down
    std::vector<float> filtered(acrossFirst ? 0 : std::size_t(width) * kChannels);

    std::shared_ptr<std::uint32_t[]> pixels(
        new std::uint32_t[std::size_t(width) * std::size_t(height)]);
    const PixelRows in = picture.Rows();
    int produced = 0; // input rows in the ring so far
    for (int y = 0; y < height; ++y) {
        const int first = down.first[std::size_t(y)];
        const int count = down.count[std::size_t(y)];
        for (; produced < first + count; ++produced) {
            float* slot = ring.data() + (produced % ringRows) * ringStride;
            if (acrossFirst) {
                DecodeRow(in.Row(produced), inWidth, decoded.data());
                FilterRow(decoded.data(), across, width, slot);
            } else {
                DecodeRow(in.Row(produced), inWidth, slot);
            }
        }
        const float* w = down.Weights(y);
        std::fill(column.begin(), column.end(), 0.0f);
        for (int k = 0; k < count; ++k) {
            const float* row = ring.data() + ((first + k) % ringRows) * ringStride;
            const float wk = w[k];
            float* sum = column.data();
            for (std::ptrdiff_t j = 0; j < ringStride; ++j)
                sum[j] += wk * row[j];
        }
        std::uint32_t* out = pixels.get() + std::ptrdiff_t(y) * width;
        if (acrossFirst) {
            EncodeRow(column.data(), width, out);
        } else {
            FilterRow(column.data(), across, width, filtered.data());
            EncodeRow(filtered.data(), width, out);
        }
    }
    Picture result;
    result.width = width;
    result.height = height;
    result.pixels = std::move(pixels);
    result.damage = picture.damage;
    return result;
}

} // namespace quorvin
