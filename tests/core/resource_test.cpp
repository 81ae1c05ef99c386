// Loads in a process of their own (tests/support/load_probe.cpp): the peak
// memory a file can drive, whatever its header claims, and the pixels of
// damaged files under different heap contents.
#include "support/BmpBytes.h"
#include "support/Sandbox.h"
#include "support/Spawn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using bmpbytes::Dib;

namespace {

using ResourceTest = plain::SandboxTest;

// What load_probe prints for `args` (its options and the picture), with
// `env` ("NAME=value") added to its environment.
std::string Probe(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    const char* probe = std::getenv("QUORVIN_LOAD_PROBE");
    if (!probe)
        return "no probe";
    std::vector<std::string> command{"/usr/bin/env"};
    command.insert(command.end(), env.begin(), env.end());
    command.push_back(probe);
    command.insert(command.end(), args.begin(), args.end());
    const fixtures::Spawned run = fixtures::Spawn(command);
    if (run.status != 0)
        return "probe failed: " + run.err;
    return run.out.substr(0, run.out.find_last_not_of('\n') + 1);
}

// The line without its peak memory, which differs from run to run.
std::string Pixels(const std::string& line) {
    return line.substr(0, line.find(" peak_kb:"));
}

// The peak resident memory in KB from a probe line; -1 when not measured.
long PeakKb(const std::string& line) {
    const std::size_t at = line.find("peak_kb:");
    return at == std::string::npos ? 0 : std::strtol(line.c_str() + at + 8, nullptr, 10);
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

} // namespace

// No file of 1 MB or less drives a load above 64 MB, whatever size its
// header claims: a picture larger than the largest texture is never decoded,
// and the one decoded is at most 1024 x 1024 (or, with the texture rules
// lifted, no larger than its data can fill).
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
        plain::WriteBytes(Path(name), bytes);
        const std::string line = Probe({Path(name)});
        SCOPED_TRACE(std::string(name) + ": " + line);
        ASSERT_FALSE(line.starts_with("error") || line.starts_with("probe") ||
                     line.starts_with("no"));
        if (PeakKb(line) == -1)
            GTEST_SKIP() << "peak memory is not measured under AddressSanitizer";
        EXPECT_LT(PeakKb(line), 64 * 1024);
    }
    // 1 KB files of every format claiming 16384 x 16384, loaded as quorvin-cli
    // --any-size loads them: the data cannot fill them, nothing is allocated.
    for (const auto& entry :
         std::filesystem::directory_iterator(plain::DataDir() + "/formats/damaged")) {
        if (!entry.path().filename().string().starts_with("claims-"))
            continue;
        const std::string line = Probe({"--any", entry.path().string()});
        EXPECT_LT(PeakKb(line), 64 * 1024) << entry.path() << ": " << line;
        EXPECT_TRUE(line.starts_with("error: picture data")) << entry.path() << ": " << line;
    }
}

// The damaged files load to the same pixels whatever the heap held before:
// malloc fills fresh and freed memory with a different byte each run.
TEST_F(ResourceTest, DamagedFilesGiveTheSamePixelsWhateverTheHeapHeld) {
    std::vector<std::vector<std::string>> probes; // load_probe's arguments
    const std::string robustness = plain::DataDir() + "/robustness/";
    for (const char* name :
         {"rle8-cut-run.bmp", "rle4-cut-run.bmp", "rle8-8-zerolen.bmp", "ico4-clrused-neg.ico"})
        probes.push_back({robustness + name});
    const std::string bad = plain::DataDir() + "/bmpsuite/b/";
    for (const char* name :
         {"badrle.bmp", "badrle4.bmp", "badrle4bis.bmp", "badrle4ter.bmp", "badrlebis.bmp",
          "badrleter.bmp", "pal8badindex.bmp", "shortfile.bmp", "badpalettesize.bmp"})
        probes.push_back({bad + name});
    // Every format's damaged and lying files, as quorvin-cli --any-size loads them.
    for (const auto& entry :
         std::filesystem::directory_iterator(plain::DataDir() + "/formats/damaged"))
        probes.push_back({"--any", entry.path().string()});
    for (const std::vector<std::string>& args : probes) {
        const std::string first = Pixels(Probe(args, {"MALLOC_PERTURB_=17"}));
        const std::string second = Pixels(Probe(args, {"MALLOC_PERTURB_=238"}));
        EXPECT_EQ(first, second) << args.back();
        EXPECT_FALSE(first.starts_with("probe") || first.starts_with("no")) << first;
    }
}
