// The palette quantiser on the synthetic photograph (1024 x 768): building a
// palette of 256 and of 16 colours, mapping every pixel to it, and the cost
// of one PaletteMatcher::Nearest call against a scan of every entry (the
// yardstick the matcher's grid replaces), on the photo's colours and on
// random ones. Per-pixel rates are printed as items per second.
#include "codegen/Quantizer.h"
#include "support/SyntheticPhoto.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using namespace quorvin;

namespace {

const fixtures::SyntheticPhoto& Photo() {
    static const fixtures::SyntheticPhoto photo(1024, 768);
    return photo;
}

const std::vector<std::uint32_t>& Palette(int colours) {
    static const std::vector<std::uint32_t> p256 = BuildPalette(Photo().Rows(), 256);
    static const std::vector<std::uint32_t> p16 = BuildPalette(Photo().Rows(), 16);
    return colours == 256 ? p256 : p16;
}

const std::vector<std::uint32_t>& RandomColours() {
    static const std::vector<std::uint32_t> colours = [] {
        std::mt19937 random(3);
        std::vector<std::uint32_t> c(1 << 16);
        for (auto& word : c)
            word = 0xFF000000u | (std::uint32_t(random()) >> 8);
        return c;
    }();
    return colours;
}

void BM_BuildPalette(benchmark::State& state) {
    const int colours = int(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildPalette(Photo().Rows(), colours));
    state.SetItemsProcessed(state.iterations() * Photo().Rows().PixelCount());
}
BENCHMARK(BM_BuildPalette)->Arg(256)->Arg(16)->Unit(benchmark::kMillisecond);

// What the encoder does for an indexed format without dithering: palette,
// matcher, one index per pixel.
void BM_BuildAndMap(benchmark::State& state) {
    const int colours = int(state.range(0));
    const PixelRows rows = Photo().Rows();
    std::vector<std::uint8_t> indices(std::size_t(rows.PixelCount()));
    for (auto _ : state) {
        const std::vector<std::uint32_t> palette = BuildPalette(rows, colours);
        const PaletteMatcher matcher(palette);
        std::uint8_t* out = indices.data();
        for (int y = 0; y < rows.height; ++y) {
            const std::uint32_t* row = rows.Row(y);
            for (int x = 0; x < rows.width; ++x)
                *out++ = std::uint8_t(matcher.Nearest(row[x]));
        }
        benchmark::DoNotOptimize(indices.data());
    }
    state.SetItemsProcessed(state.iterations() * rows.PixelCount());
}
BENCHMARK(BM_BuildAndMap)->Arg(256)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_MatcherConstruction(benchmark::State& state) {
    const std::vector<std::uint32_t>& palette = Palette(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(PaletteMatcher(palette));
}
BENCHMARK(BM_MatcherConstruction)->Arg(256)->Arg(16)->Unit(benchmark::kMillisecond);

// Nearest over a set of colours: the photo's pixels (neighbours alike) or
// random colours.
void RunNearest(benchmark::State& state, const std::vector<std::uint32_t>& colours) {
    const PaletteMatcher matcher(Palette(int(state.range(0))));
    for (auto _ : state) {
        int sum = 0;
        for (std::uint32_t c : colours)
            sum += matcher.Nearest(c);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(colours.size()));
}
void BM_NearestPhoto(benchmark::State& state) {
    RunNearest(state, Photo().Words());
}
void BM_NearestRandom(benchmark::State& state) {
    RunNearest(state, RandomColours());
}
BENCHMARK(BM_NearestPhoto)->Arg(256)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NearestRandom)->Arg(256)->Arg(16)->Unit(benchmark::kMicrosecond);

// The yardstick: the point of the colour, then every entry tried.
void BM_ScanEveryEntryRandom(benchmark::State& state) {
    std::vector<ColourPoint> points;
    for (std::uint32_t entry : Palette(int(state.range(0))))
        points.push_back(PaletteMatcher::PointOf(entry));
    for (auto _ : state) {
        int sum = 0;
        for (std::uint32_t c : RandomColours()) {
            const ColourPoint q = PaletteMatcher::PointOf(c);
            float best = std::numeric_limits<float>::infinity();
            int index = 0;
            for (std::size_t i = 0; i < points.size(); ++i) {
                float d = 0;
                for (int k = 0; k < 8; ++k)
                    d += (q.c[k] - points[i].c[k]) * (q.c[k] - points[i].c[k]);
                if (d < best) {
                    best = d;
                    index = int(i);
                }
            }
            sum += index;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(RandomColours().size()));
}
BENCHMARK(BM_ScanEveryEntryRandom)->Arg(256)->Arg(16)->Unit(benchmark::kMicrosecond);

// Random linear-light colours within 0 to 1 (beyond, as error diffusion's
// overshoot makes, every entry is tried).
void BM_NearestLinear(benchmark::State& state) {
    const PaletteMatcher matcher(Palette(int(state.range(0))));
    std::mt19937 random(5);
    std::uniform_real_distribution<float> channel(0.0f, 1.0f);
    std::vector<float> values(3 << 14);
    for (float& v : values)
        v = channel(random);
    for (auto _ : state) {
        int sum = 0;
        for (std::size_t i = 0; i < values.size(); i += 3)
            sum += matcher.NearestLinear(values[i], values[i + 1], values[i + 2], 1.0f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(values.size() / 3));
}
BENCHMARK(BM_NearestLinear)->Arg(256)->Arg(16)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
