/*
 * Both overloads hand bytes to the sink in blocks of about 262144 bytes (1 << 18); the PixelRows
 * one converts row by row into one buffer and hands it over whenever the next row would not fit.
 */
#include "export/TextureWriter.h"

#include <algorithm>
#include <vector>

namespace quorvin {

void WriteTexture(const EncodedPicture& picture, const ByteSink& sink) {
    constexpr std::size_t kBlock = std::size_t(1) << 18;
    const std::span<const std::uint8_t> bytes = picture.Bytes();
    for (std::size_t i = 0; i < bytes.size(); i += kBlock)
        sink({reinterpret_cast<const char*>(bytes.data()) + i, std::min(kBlock, bytes.size() - i)});
}

void WriteTexture(const PixelRows& pixels, const PixelLayout& layout, const ByteSink& sink) {
    if (pixels.PixelCount() == 0)
        return;
    constexpr std::int64_t kBlock = std::int64_t(1) << 18;
    const std::int64_t rowBytes = std::int64_t(pixels.width) * layout.BytesPerPixel();
    // At least one whole row, so a row wider than kBlock still fits; the kConvertSlack bytes at
    // the end are never counted as room for a row.
    std::vector<std::uint8_t> block(std::size_t(std::max(kBlock, rowBytes)) + kConvertSlack);
    std::uint8_t* out = block.data();
    const auto handOver = [&] {
        sink({reinterpret_cast<const char*>(block.data()), std::size_t(out - block.data())});
        out = block.data();
    };
    for (int y = 0; y < pixels.height; ++y) {
        if (block.data() + block.size() - kConvertSlack - out < rowBytes)
            handOver();
        out = ConvertPixels(OutputRow(pixels, y, layout.flip), std::size_t(pixels.width), layout,
                            out);
    }
    // Hands over the last, partly filled block, which holds at least one row.
    handOver();
}

} // namespace quorvin
