// Decoding a 1024 x 1024 24-bit noise BMP into the picture the conversion
// reads, side by side with Qt's bare reader on the same file (decoding to
// its own RGB32 image and nothing more). The loader must take at most half
// of Qt's time.
#include "intake/PictureLoader.h"
#include "support/Fixtures.h"

#include <QImageReader>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kSide = 1024;

const QString& NoiseFile() {
    static QTemporaryDir dir;
    static const QString path =
        fixtures::WriteBmp(dir.filePath("noise.bmp"), fixtures::NoiseImage(kSide, kSide));
    return path;
}

void BM_LoadPicture(benchmark::State& state) {
    const std::string path = QFile::encodeName(NoiseFile()).toStdString();
    for (auto _ : state) {
        quorvin::Picture picture = quorvin::LoadPicture(path);
        benchmark::DoNotOptimize(picture.pixels.get());
    }
    state.SetBytesProcessed(state.iterations() * kSide * kSide * 3);
}

void BM_QtReader(benchmark::State& state) {
    const QString& path = NoiseFile();
    for (auto _ : state) {
        QImage image = QImageReader(path).read();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetBytesProcessed(state.iterations() * kSide * kSide * 3);
}

} // namespace

BENCHMARK(BM_QtReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPicture)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
