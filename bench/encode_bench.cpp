// The encoder in one run on a 1024 x 1024 noise picture: rgb565 and l1
// undithered, with Floyd-Steinberg, Atkinson and ordered dithering, and i8
// (palette and mapping). The figure that matters is the ratio of a dithered
// run to the undithered one of the same format (the whole command's ratio is
// measured by bench/dither.sh).
#include "NoisePicture.h"
#include "codegen/Encoder.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using namespace quorvin;

namespace {

constexpr int kSide = bench::kNoiseSide;

const PixelRows& Noise() {
    return bench::NoisePicture();
}

void BM_Encode(benchmark::State& state, PixelFormat format, Dither dither) {
    EncodeRequest request;
    request.layout.format = format;
    request.dither = dither;
    for (auto _ : state)
        benchmark::DoNotOptimize(Encode(Noise(), request));
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

BENCHMARK_CAPTURE(BM_Encode, rgb565_none, PixelFormat::Rgb565, Dither::None)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, rgb565_fs, PixelFormat::Rgb565, Dither::FloydSteinberg)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, rgb565_atkinson, PixelFormat::Rgb565, Dither::Atkinson)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, rgb565_ordered, PixelFormat::Rgb565, Dither::Ordered)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, l1_none, PixelFormat::L1, Dither::None)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, l1_fs, PixelFormat::L1, Dither::FloydSteinberg)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, i8_none, PixelFormat::I8, Dither::None)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, i8_fs, PixelFormat::I8, Dither::FloydSteinberg)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
