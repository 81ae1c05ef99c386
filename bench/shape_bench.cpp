// The shape stage on large pictures: a Lanczos-3 resize 4096 x 4096 ->
// 1024 x 1024 and 1024 x 1024 -> 4096 x 4096, and a quarter turn of a
// 4096 x 4096 picture, each on noise with every alpha value.
#include "shape/Shape.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

using namespace quorvin;

namespace {

Picture Noise(int side) {
    std::mt19937 random(7);
    const std::size_t count = std::size_t(side) * std::size_t(side);
    std::shared_ptr<std::uint32_t[]> pixels(new std::uint32_t[count]);
    for (std::size_t i = 0; i < count; ++i)
        pixels[std::ptrdiff_t(i)] = std::uint32_t(random());
    Picture picture;
    picture.width = side;
    picture.height = side;
    picture.pixels = std::move(pixels);
    return picture;
}

void Run(benchmark::State& state, int from, const ShapeRequest& request) {
    const Picture picture = Noise(from);
    for (auto _ : state) {
        Picture out = Shape(picture, request);
        benchmark::DoNotOptimize(out.pixels.get());
    }
    state.counters["Mpixel_in/s"] = benchmark::Counter(
        double(from) * from * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

void Shrink4096To1024(benchmark::State& state) {
    Run(state, 4096, {.resize = ResizeBox{1024, 1024}});
}
void Grow1024To4096(benchmark::State& state) {
    Run(state, 1024, {.resize = ResizeBox{4096, 4096}});
}
void Turn4096(benchmark::State& state) {
    Run(state, 4096, {.turn = Turn::Cw90});
}

} // namespace

BENCHMARK(Shrink4096To1024)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Grow1024To4096)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Turn4096)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
