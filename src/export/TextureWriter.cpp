#include "export/TextureWriter.h"

#include <algorithm>
#include <vector>

namespace quorvin {

void WriteTexture(const PixelRows& pixels, const ByteSink& sink) {
    if (pixels.PixelCount() == 0)
        return;
    constexpr std::int64_t kBlock = std::int64_t(1) << 18;
    const std::int64_t rowBytes = std::int64_t(pixels.width) * 3;
    std::vector<char> block(std::size_t(std::max(kBlock, rowBytes)));
    char* out = block.data();
    for (int y = 0; y < pixels.height; ++y) {
        if (block.data() + block.size() - out < rowBytes) {
            sink({block.data(), std::size_t(out - block.data())});
            out = block.data();
        }
        const std::uint32_t* row = pixels.Row(y);
        for (int x = 0; x < pixels.width; ++x) {
            std::uint8_t red, green, blue;
            SplitColor(ColorValue(row[x]), red, green, blue);
            out[0] = char(red);
            out[1] = char(green);
            out[2] = char(blue);
            out += 3;
        }
    }
    sink({block.data(), std::size_t(out - block.data())});
}

} // namespace quorvin
