// The C text generator against two yardsticks measured in the same run: a
// memcpy of the text it produces (the floor for writing that many bytes) and
// a plain snprintf-per-pixel generator (what the table-driven code replaces).
// Targets: the generator within 2x of the memcpy, and at least 50x faster
// than the snprintf reference. The ratios are printed after the table.
#include "NoisePicture.h"
#include "codegen/CArrayGenerator.h"
#include "codegen/CodeBuffer.h"
#include "common/PixelRows.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace quorvin;

namespace {

// The side and pixel count come from the shared noise picture, so the per-pixel counters divide by
// the 1,048,576 pixels actually converted.
constexpr int kSide = bench::kNoiseSide;
constexpr std::int64_t kPixels = std::int64_t(kSide) * kSide;
constexpr std::string_view kName = "tex";

const PixelRows& Noise() {
    return bench::NoisePicture();
}

// Every CodeBuffer here is sized with this one call, for a 1024 x 1024 picture named "tex" with
// the credit text, so each generation into it has the room it needs.
std::int64_t Capacity() {
    return CodeCapacity(kSide, kSide, kName.size(), kCreditText);
}

// Generated once, on first use, and kept as a string: the expected output every benchmark checks
// against, and the byte count for the memcpy and snprintf rates.
const std::string& GeneratedText() {
    static const std::string text = [] {
        CodeBuffer code;
        code.Allocate(Capacity());
        GenerateCode(code, Noise(), kName, kCreditText);
        return std::string(code.Text());
    }();
    return text;
}

// The straightforward generator: one snprintf per line, appended to a string.
std::string SnprintfCode(const PixelRows& rows, std::string_view name) {
    std::string text;
    char line[64];
    const std::string stars(59, '*');
    // The header must match GenerateCode's byte for byte, with CRLF line ends, or
    // BM_SnprintfReference stops with an error before timing anything.
    text += "/" + stars + "\r\n** Quorvin v 0.6.0.en\r\n** ";
    text += kCreditText;
    text += "\r\n" + stars + "/\r\n\r\n";
    text.append(line, std::size_t(std::snprintf(line, sizeof line, "/* Image Width  = %d */\r\n",
                                                rows.width)));
    text.append(line, std::size_t(std::snprintf(line, sizeof line, "/* Image Height = %d */\r\n",
                                                rows.height)));
    text += "unsigned char ";
    text += name;
    text += "[] = { \r\n";
    for (int y = 0; y < rows.height; ++y)
        for (int x = 0; x < rows.width; ++x) {
            // Only red, green and blue are written, one pixel per line, as unpadded upper-case
            // hex: 0xFF0A1B2C gives "0xA,0x1B,0x2C,\r\n".
            const std::uint32_t p = rows.Row(y)[x]; // 0xAARRGGBB
            text.append(line,
                        std::size_t(std::snprintf(line, sizeof line, "0x%X,0x%X,0x%X,\r\n",
                                                  p >> 16 & 0xFFu, p >> 8 & 0xFFu, p & 0xFFu)));
        }
    // The second-last character, the '\r' of the final pixel line, becomes a space, so the text
    // ends in ", \n};".
    text[text.size() - 2] = ' ';
    return text + "};";
}

// Bytes per second counts one whole text per iteration. per_pixel, as an inverted rate, is seconds
// per pixel: 10 ms per iteration over 1,048,576 pixels gives about 9.5 ns.
void SetCounters(benchmark::State& state, std::int64_t bytes) {
    state.SetBytesProcessed(std::int64_t(state.iterations()) * bytes);
    state.counters["per_pixel"] =
        benchmark::Counter(double(state.iterations()) * double(kPixels),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_GenerateCode(benchmark::State& state) {
    CodeBuffer code;
    code.Allocate(Capacity());
    // An untimed generation first touches the buffer's pages, so the first timed iteration does
    // not pay for them.
    GenerateCode(code, Noise(), kName, kCreditText);
    for (auto _ : state) {
        // Each iteration empties and reallocates the buffer, so every run writes the whole text
        // from the start, as the first one did.
        code.ClearCode();
        code.Allocate(Capacity());
        GenerateCode(code, Noise(), kName, kCreditText);
        benchmark::DoNotOptimize(code.Data());
        // DoNotOptimize and ClobberMemory keep the compiler from dropping the writes to the
        // buffer, which nothing reads inside the loop.
        benchmark::ClobberMemory();
    }
    // The text of the last iteration must equal the cached text.
    if (code.Text() != GeneratedText())
        state.SkipWithError("GenerateCode is not deterministic");
    SetCounters(state, code.CodeLen());
}

void BM_MemcpyOfTheText(benchmark::State& state) {
    const std::string& text = GeneratedText();
    CodeBuffer code;
    code.Allocate(Capacity());
    // As in BM_GenerateCode, an untimed copy touches the destination first.
    std::memcpy(code.Data(), text.data(), text.size());
    for (auto _ : state) {
        std::memcpy(code.Data(), text.data(), text.size());
        benchmark::DoNotOptimize(code.Data());
        benchmark::ClobberMemory();
    }
    SetCounters(state, std::int64_t(text.size()));
}

void BM_SnprintfReference(benchmark::State& state) {
    // The reference is checked once before timing; on a mismatch the loop never runs.
    if (SnprintfCode(Noise(), kName) != GeneratedText()) {
        state.SkipWithError("the snprintf reference differs from GenerateCode");
        return;
    }
    for (auto _ : state) {
        std::string text = SnprintfCode(Noise(), kName);
        benchmark::DoNotOptimize(text.data());
    }
    SetCounters(state, std::int64_t(GeneratedText().size()));
}

void BM_StreamCode(benchmark::State& state) {
    std::int64_t bytes = 0;
    for (auto _ : state) {
        // Reset on each pass, so after the loop it holds one stream's length, which must equal the
        // generated text's size.
        bytes = 0;
        StreamCode(Noise(), kName, kCreditText, [&](std::string_view block) {
            benchmark::DoNotOptimize(block.data());
            bytes += std::int64_t(block.size());
        });
    }
    if (bytes != std::int64_t(GeneratedText().size()))
        state.SkipWithError("StreamCode gave a different length");
    SetCounters(state, bytes);
}

// The other styles and a 16-bit format through the same generator, streamed
// as quorvin-cli writes them (no target; for comparison with the window's text).
void BM_StreamStyle(benchmark::State& state) {
    // The window request is the base; range 0 and 1 are the style and format enums passed as
    // integers by Args below.
    CodeRequest request = WindowRequest(kName);
    request.style = CodeStyle(state.range(0));
    request.layout.format = PixelFormat(state.range(1));
    std::int64_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        StreamCode(Noise(), request, [&](std::string_view block) {
            benchmark::DoNotOptimize(block.data());
            bytes += std::int64_t(block.size());
        });
    }
    SetCounters(state, bytes);
}

BENCHMARK(BM_GenerateCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyOfTheText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnprintfReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamStyle)
    ->ArgNames({"style", "format"})
    ->Args({int(CodeStyle::Array), int(PixelFormat::Rgb888)})
    ->Args({int(CodeStyle::String), int(PixelFormat::Rgb888)})
    ->Args({int(CodeStyle::Window), int(PixelFormat::Rgb565)})
    ->Unit(benchmark::kMillisecond);

// The console table, then the ratios of the targets, from the fastest
// repetition of each benchmark.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // best_ keeps, for each function name, the lowest CPU seconds over its repetitions; aggregate
    // rows and failed runs are skipped.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            // CPU time: on a shared machine the wall clock also counts the
            // time the benchmark waited for a core.
            const double seconds =
                run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            // try_emplace stores the first time seen; later times replace it only when smaller.
            auto [it, fresh] = best_.try_emplace(run.run_name.function_name, seconds);
            if (!fresh && seconds < it->second)
                it->second = seconds;
        }
    }

    // The ratios follow the table, once every benchmark has reported.
    void Finalize() override {
        ConsoleReporter::Finalize();
        Ratio("GenerateCode / memcpy of the text", "BM_GenerateCode", "BM_MemcpyOfTheText",
              "target <= 2");
        Ratio("snprintf reference / GenerateCode", "BM_SnprintfReference", "BM_GenerateCode",
              "target >= 50");
        Ratio("StreamCode / GenerateCode", "BM_StreamCode", "BM_GenerateCode", "");
    }

private:
    // Prints a's best time over b's, for example 20 ms over 8 ms prints 2.50. Nothing is printed
    // when either benchmark did not run, such as when a filter left it out.
    void Ratio(const char* label, const std::string& a, const std::string& b, const char* target) {
        if (!best_.count(a) || !best_.count(b))
            return;
        std::printf("%-36s %6.2f  %s\n", label, best_[a] / best_[b], target);
    }

    std::map<std::string, double> best_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Unknown flags end the program with status 1 before any benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The custom reporter takes the place of the default console output, so the table and the
    // ratios come from one reporter.
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
