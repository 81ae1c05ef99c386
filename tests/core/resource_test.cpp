// Loads in a process of their own (tests/support/load_probe.cpp): the peak
// memory a file can drive, whatever its header claims, and the pixels of
// damaged files under different heap contents.
#include "support/BmpBytes.h"
#include "support/Fixtures.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <string>

using bmpbytes::Dib;

namespace {

using ResourceTest = fixtures::SandboxTest;

// What load_probe prints for `path`, with `env` added to its environment.
QString Probe(const QString& path, const QStringList& env = {}) {
    const QString probe = qEnvironmentVariable("QUORVIN_LOAD_PROBE");
    if (probe.isEmpty())
        return "no probe";
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : env)
        environment.insert(entry.section('=', 0, 0), entry.section('=', 1));
    process.setProcessEnvironment(environment);
    process.start(probe, {path});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return "probe failed: " + process.readAllStandardError();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The peak resident memory in KB from a probe line; -1 when not measured.
long PeakKb(const QString& line) {
    return line.section("peak_kb:", 1).toLong();
}

// The start of a PNG file: signature and header chunk, for a picture of
// w x h 8-bit RGBA pixels, and the start of a data chunk.
std::string PngStart(std::uint32_t w, std::uint32_t h) {
    std::string chunk = "IHDR";
    bmpbytes::Put32(chunk, 0); // placeholders for the big-endian sides
    bmpbytes::Put32(chunk, 0);
    for (int i = 0; i < 4; ++i) {
        chunk[std::size_t(4 + i)] = char(w >> (24 - 8 * i));
        chunk[std::size_t(8 + i)] = char(h >> (24 - 8 * i));
    }
    chunk += std::string("\x08\x06\0\0\0", 5);
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : chunk) {
        crc ^= std::uint8_t(c);
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    crc ^= 0xFFFFFFFFu;
    std::string png("\x89PNG\r\n\x1A\n\0\0\0\x0D", 12);
    png += chunk;
    for (int i = 0; i < 4; ++i)
        png += char(crc >> (24 - 8 * i));
    return png + std::string("\0\0\x10\0IDAT", 8) + std::string(64, '\0');
}

QByteArray Bytes(const std::string& s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}

} // namespace

// No file of 1 MB or less drives a load above 64 MB, whatever size its
// header claims: a picture larger than the largest texture is never decoded,
// and the one decoded is at most 1024 x 1024.
TEST_F(ResourceTest, ClaimedSizesStayBelow64MB) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    Dib claims5792{.width = 5792, .height = 5792, .bits = 8};
    claims5792.palette.assign(256, 0x808080);
    Dib rle{.width = 1024, .height = 1024, .bits = 8, .compression = 1, .data = "\xFF\x01"};
    rle.palette.assign(256, 0x808080);
    const Dib icon{.width = 65535, .height = 2 * 65535, .bits = 32};
    std::vector<Case> cases{
        {"5792 x 5792, 8 bits.bmp", bmpbytes::BmpFile(claims5792)},
        {"65535 x 65535, 32 bits.bmp",
         bmpbytes::BmpFile(Dib{.width = 65535, .height = 65535, .bits = 32})},
        {"65535 x 65535 top-down.bmp",
         bmpbytes::BmpFile(Dib{.width = 65535, .height = -65535, .bits = 24})},
        {"1024 x 1024 RLE8.bmp", bmpbytes::BmpFile(rle)},
        {"1024 x 1024, 32 bits, cut.bmp",
         bmpbytes::BmpFile(Dib{.width = 1024, .height = 1024, .bits = 32})},
        {"65535 x 65535 icon.ico", bmpbytes::IconFile(icon.Head())},
        {"65535 x 65535 PNG icon.ico", bmpbytes::IconFile(PngStart(65535, 65535))},
    };
    cases[0].bytes.resize(1100, '\0');
    for (const auto& [name, bytes] : cases) {
        ASSERT_LE(bytes.size(), 1u << 20) << name;
        const QString line = Probe(fixtures::WriteBytes(Path(name), Bytes(bytes)));
        SCOPED_TRACE(std::string(name) + ": " + line.toStdString());
        ASSERT_FALSE(line.startsWith("error") || line.startsWith("probe") || line.startsWith("no"));
        if (PeakKb(line) == -1)
            GTEST_SKIP() << "peak memory is not measured under AddressSanitizer";
        EXPECT_LT(PeakKb(line), 64 * 1024);
    }
}

// The damaged files load to the same pixels whatever the heap held before:
// malloc fills fresh and freed memory with a different byte each run.
TEST_F(ResourceTest, DamagedFilesGiveTheSamePixelsWhateverTheHeapHeld) {
    QStringList paths;
    const QString robustness = fixtures::DataDir() + "/robustness/";
    for (const char* name :
         {"rle8-cut-run.bmp", "rle4-cut-run.bmp", "rle8-8-zerolen.bmp", "ico4-clrused-neg.ico"})
        paths << robustness + name;
    const QString bad = fixtures::DataDir() + "/bmpsuite/b/";
    for (const char* name :
         {"badrle.bmp", "badrle4.bmp", "badrle4bis.bmp", "badrle4ter.bmp", "badrlebis.bmp",
          "badrleter.bmp", "pal8badindex.bmp", "shortfile.bmp", "badpalettesize.bmp"})
        paths << bad + name;
    for (const QString& path : paths) {
        const QString first = Probe(path, {"MALLOC_PERTURB_=17"}).section(" peak_kb:", 0, 0);
        const QString second = Probe(path, {"MALLOC_PERTURB_=238"}).section(" peak_kb:", 0, 0);
        EXPECT_EQ(first, second) << path.toStdString();
        EXPECT_FALSE(first.startsWith("probe") || first.startsWith("no")) << first.toStdString();
    }
}
