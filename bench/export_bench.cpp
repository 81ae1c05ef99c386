// Saving through SaveFile against a plain open/write/close of the same bytes
// into the same folder: the 17 MB C text of a 1024 x 1024 noise picture, and
// its 3 MB texture.

#include "codegen/CArrayGenerator.h"
#include "common/Picture.h"
#include "export/FileSaver.h"
#include "export/TextureWriter.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>

using namespace quorvin;

namespace {

// Every byte random, so the C text has its full length.
Picture Noise(int side) {
    const std::size_t count = std::size_t(side) * std::size_t(side);
    std::shared_ptr<std::uint32_t[]> pixels(new std::uint32_t[count]);
    std::mt19937 random(1);
    for (std::size_t i = 0; i < count; ++i)
        pixels[i] = 0xFF000000u | (std::uint32_t(random()) & 0xFFFFFFu);
    return {side, side, std::move(pixels), {}};
}

struct Data {
    QTemporaryDir dir{QStringLiteral("/tmp/quorvin-export-bench-XXXXXX")};
    Picture picture = Noise(1024);
    CodeBuffer code;
    std::string texture;

    Data() {
        code.Allocate(CodeCapacity(1024, 1024, 5, kCreditText));
        GenerateCode(code, picture.Rows(), "noise", kCreditText);
        WriteTexture(picture.Rows(), [this](std::string_view b) { texture += b; });
    }
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

const Data& Shared() {
    static const Data data;
    return data;
}

// `sync`: wait, as the commit of SaveFile does, until the data is on the disk.
void PlainWrite(const QString& path, std::string_view bytes, bool sync) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0)
        std::abort();
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0)
            std::abort();
        bytes.remove_prefix(std::size_t(n));
    }
    if ((sync && ::fdatasync(fd) != 0) || ::close(fd) != 0)
        std::abort();
}

void BM_SaveCode(benchmark::State& state) {
    const Data& data = Shared();
    const QString path = data.Path("noise.c");
    const std::string_view text = data.code.Text();
    for (auto _ : state)
        SaveFile(QFile::encodeName(path).toStdString(),
                 [text](const ByteSink& sink) { sink(text); }); // a failure ends the run
    state.SetBytesProcessed(state.iterations() * std::int64_t(text.size()));
}

void BM_PlainWriteCode(benchmark::State& state) {
    const Data& data = Shared();
    const QString path = data.Path("plain.c");
    for (auto _ : state)
        PlainWrite(path, data.code.Text(), state.range(0) != 0);
    state.SetBytesProcessed(state.iterations() * data.code.CodeLen());
}

void BM_SaveTexture(benchmark::State& state) {
    const Data& data = Shared();
    const QString path = data.Path("noise.tex");
    const PixelRows rows = data.picture.Rows();
    for (auto _ : state)
        SaveFile(QFile::encodeName(path).toStdString(),
                 [rows](const ByteSink& sink) { WriteTexture(rows, sink); });
    state.SetBytesProcessed(state.iterations() * TextureLength(rows));
}

void BM_PlainWriteTexture(benchmark::State& state) {
    const Data& data = Shared();
    const QString path = data.Path("plain.tex");
    for (auto _ : state)
        PlainWrite(path, data.texture, state.range(0) != 0);
    state.SetBytesProcessed(state.iterations() * std::int64_t(data.texture.size()));
}

} // namespace

BENCHMARK(BM_SaveCode)->Unit(benchmark::kMillisecond)->UseRealTime();
// Argument 1: the plain write waits for the disk too, which tells the cost of
// the sync apart from the rest.
BENCHMARK(BM_PlainWriteCode)
    ->ArgName("sync")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SaveTexture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainWriteTexture)
    ->ArgName("sync")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
