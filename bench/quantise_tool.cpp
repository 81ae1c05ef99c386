// The quantiser as a command, for bench/quantiser-vs-pngquant.sh:
//   quantise_tool photo OUT.bmp [WIDTH HEIGHT]
//     writes the synthetic photograph (default 1024 x 768) as a 24-bit BMP;
//   quantise_tool map IN.bmp COLOURS OUT.bmp
//     reads IN.bmp with Quorvin's decoder, builds a palette of COLOURS, maps
//     every pixel to its nearest entry (no dithering) and writes an 8-bit
//     indexed BMP: the whole of what an indexed conversion does, as pngquant
//     reads a PNG, quantises and writes a PNG.
#include "codegen/Quantizer.h"
#include "intake/PictureLoader.h"
#include "support/SyntheticPhoto.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

using namespace quorvin;

namespace {

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A BMP with a 40-byte header; rows from the bottom, padded to 4 bytes.
// `bits` is 24 (then `palette` is empty and `pixel` gives 0xRRGGBB) or 8.
template <typename Pixel>
void WriteBmp(const char* path, int width, int height, int bits,
              const std::vector<std::uint32_t>& palette, Pixel pixel) {
    const std::uint32_t stride = (std::uint32_t(width) * std::uint32_t(bits) / 8 + 3) & ~3u;
    const std::uint32_t offset = 54 + 4 * std::uint32_t(palette.size());
    std::vector<std::uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, offset + stride * std::uint32_t(height));
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, 40);
    Put32(out, std::uint32_t(width));
    Put32(out, std::uint32_t(height));
    Put16(out, 1);
    Put16(out, std::uint32_t(bits));
    Put32(out, 0);
    Put32(out, stride * std::uint32_t(height));
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, std::uint32_t(palette.size()));
    Put32(out, 0);
    for (std::uint32_t entry : palette)
        Put32(out, entry & 0xFFFFFFu); // B, G, R, 0
    for (int y = height - 1; y >= 0; --y) {
        const std::size_t start = out.size();
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = pixel(x, y);
            if (bits == 8) {
                out.push_back(std::uint8_t(v));
            } else {
                out.push_back(std::uint8_t(v));
                out.push_back(std::uint8_t(v >> 8));
                out.push_back(std::uint8_t(v >> 16));
            }
        }
        out.resize(start + stride, 0);
    }
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr || std::fwrite(out.data(), 1, out.size(), file) != out.size() ||
        std::fclose(file) != 0) {
        std::perror(path);
        std::exit(1);
    }
}

int Usage() {
    std::fputs("usage: quantise_tool photo OUT.bmp [WIDTH HEIGHT]\n"
               "       quantise_tool map IN.bmp COLOURS OUT.bmp\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) try {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "photo" && (argc == 3 || argc == 5)) {
        const int width = argc == 5 ? std::atoi(argv[3]) : 1024;
        const int height = argc == 5 ? std::atoi(argv[4]) : 768;
        const fixtures::SyntheticPhoto photo(width, height);
        const PixelRows rows = photo.Rows();
        WriteBmp(argv[2], width, height, 24, {},
                 [&](int x, int y) { return rows.Row(y)[x] & 0xFFFFFFu; });
        return 0;
    }
    if (command == "map" && argc == 5) {
        const Picture picture = LoadPicture(argv[2]);
        const PixelRows rows = picture.Rows();
        const std::vector<std::uint32_t> palette = BuildPalette(rows, std::atoi(argv[3]));
        const PaletteMatcher matcher(palette);
        std::vector<std::uint8_t> indices(std::size_t(rows.PixelCount()));
        std::uint8_t* out = indices.data();
        for (int y = 0; y < rows.height; ++y) {
            const std::uint32_t* row = rows.Row(y);
            for (int x = 0; x < rows.width; ++x)
                *out++ = std::uint8_t(matcher.Nearest(row[x]));
        }
        WriteBmp(argv[4], rows.width, rows.height, 8, palette, [&](int x, int y) {
            return std::uint32_t(
                indices[std::size_t(y) * std::size_t(rows.width) + std::size_t(x)]);
        });
        return 0;
    }
    return Usage();
} catch (const std::exception& e) {
    std::fprintf(stderr, "quantise_tool: %s\n", e.what());
    return 1;
}
