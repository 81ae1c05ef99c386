/*
 * Reads still WebP pictures with libwebp. IsWebp checks the RIFF header. DecodeWebp reads the
 * features, returns only the size when the limits forbid decoding, and otherwise decodes as BGRA
 * straight into a Canvas. Each failure is reported as either ending early or corrupt.
 */
#include "intake/Canvas.h"
#include "intake/FormatDecoders.h"

#include <webp/decode.h>

#include <cstring>

namespace quorvin {

bool IsWebp(FileBytes file) {
    // Twelve bytes hold "RIFF", a 4-byte length, then "WEBP".
    return file.size() >= 12 && std::memcmp(file.data(), "RIFF", 4) == 0 &&
           std::memcmp(file.data() + 8, "WEBP", 4) == 0;
}

// libwebp decodes a file whole or not at all: a damaged one is refused.
Picture DecodeWebp(FileBytes file, const DecodeLimits& limits) {
    WebPBitstreamFeatures features{};
    const VP8StatusCode status = WebPGetFeatures(file.data(), file.size(), &features);
    if (status != VP8_STATUS_OK)
        throw LoadError(std::string(status == VP8_STATUS_NOT_ENOUGH_DATA
                                        ? PictureDamage::kEndsEarly
                                        : PictureDamage::kCorrupt));
    if (features.has_animation)
        throw LoadError("animated WebP pictures are not read");
    const int width = features.width, height = features.height;
    if (width < 1 || height < 1)
        throw LoadError(std::string(PictureDamage::kCorrupt));
    if (!Decodable(width, height, limits))
        return SizeOnly(width, height);

    Canvas canvas(width, height);
    // libwebp is told rows are width * 4 bytes apart, so a 100-pixel row takes 400 bytes and the
    // buffer stride * height.
    const std::size_t stride = std::size_t(width) * 4;
    if (!WebPDecodeBGRAInto(file.data(), file.size(),
                            reinterpret_cast<std::uint8_t*>(canvas.Begin()),
                            stride * std::size_t(height), int(stride))) {
        // The RIFF header gives the file's length: shorter, the data ends early.
        ByteReader riff(file, 4);
        // The length counts bytes after the 8-byte header; widening to 64 bits keeps a length near
        // 2^32 from wrapping when 8 is added.
        const bool cut = std::uint64_t(riff.U32le()) + 8 > file.size();
        throw LoadError(std::string(cut ? PictureDamage::kEndsEarly : PictureDamage::kCorrupt));
    }
    return std::move(canvas).Finish();
}

} // namespace quorvin
