// PNG decoding with libpng (the product's decoder, DecodePng) beside libspng
// (decoding to RGBA, then the bytes swapped to the picture's B, G, R, A
// order, which the product would need too), on the same 1024 x 1024
// photograph-like pictures made at the start (RGB and RGBA, 8 bits,
// compressed at zlib's default level), side by side in one run.
#include "intake/FormatDecoders.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <spng.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kSide = 1024;

// A smooth picture with some noise, as a PNG file in memory.
std::vector<std::uint8_t> MakePng(bool alpha) {
    const int channels = alpha ? 4 : 3;
    std::vector<std::uint8_t> pixels(std::size_t(kSide) * kSide * std::size_t(channels));
    std::mt19937 random(7);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            std::uint8_t* p =
                pixels.data() + (std::size_t(y) * kSide + std::size_t(x)) * std::size_t(channels);
            const unsigned noise = random() % 8;
            p[0] = std::uint8_t((x / 4 + noise) & 255);
            p[1] = std::uint8_t((y / 4) & 255);
            p[2] = std::uint8_t(((x + y) / 8 + noise) & 255);
            if (alpha)
                p[3] = std::uint8_t(255 - (x ^ y) % 64);
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kSide;
    image.height = kSide;
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::vector<std::uint8_t> file(size);
    if (!png_image_write_to_memory(&image, file.data(), &size, 0, pixels.data(), 0, nullptr))
        throw std::runtime_error("png_image_write_to_memory failed");
    file.resize(size);
    return file;
}

const std::vector<std::uint8_t>& Png(bool alpha) {
    static const std::vector<std::uint8_t> rgb = MakePng(false), rgba = MakePng(true);
    return alpha ? rgba : rgb;
}

void BM_Libpng(benchmark::State& state) {
    const std::vector<std::uint8_t>& file = Png(state.range(0) != 0);
    for (auto _ : state) {
        quorvin::Picture picture = quorvin::DecodePng(file, {});
        benchmark::DoNotOptimize(picture.pixels.get());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kSide * kSide * 4);
}

void BM_Libspng(benchmark::State& state) {
    const std::vector<std::uint8_t>& file = Png(state.range(0) != 0);
    std::vector<std::uint32_t> pixels(std::size_t(kSide) * kSide);
    for (auto _ : state) {
        spng_ctx* ctx = spng_ctx_new(0);
        spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
        spng_set_png_buffer(ctx, file.data(), file.size());
        if (spng_decode_image(ctx, pixels.data(), pixels.size() * 4, SPNG_FMT_RGBA8, 0) != 0)
            state.SkipWithError("spng_decode_image failed");
        spng_ctx_free(ctx);
        for (std::uint32_t& p : pixels) // R, G, B, A bytes to B, G, R, A
            p = (p & 0xFF00FF00u) | (p & 0xFFu) << 16 | (p >> 16 & 0xFFu);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kSide * kSide * 4);
}

BENCHMARK(BM_Libpng)->Arg(0)->Arg(1)->ArgName("alpha")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libspng)->Arg(0)->Arg(1)->ArgName("alpha")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
