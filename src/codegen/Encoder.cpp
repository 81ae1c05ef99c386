#include "codegen/Encoder.h"

namespace quorvin {

EncodedPicture Encode(const PixelRows& pixels, const EncodeRequest& request) {
    EncodedPicture encoded;
    encoded.width = pixels.width;
    encoded.height = pixels.height;
    encoded.layout = request.layout;
    const std::size_t stride = std::size_t(pixels.width > 0 ? pixels.width : 0) *
                               std::size_t(request.layout.BytesPerPixel());
    const int rows = pixels.PixelCount() > 0 ? pixels.height : 0;
    encoded.planes.push_back({0, stride, rows});
    encoded.data.resize(stride * std::size_t(rows) + kConvertSlack);
    std::uint8_t* out = encoded.data.data();
    for (int y = 0; y < rows; ++y)
        ConvertPixels(OutputRow(pixels, y, request.layout.flip), std::size_t(pixels.width),
                      request.layout, out + std::size_t(y) * stride);
    encoded.data.resize(stride * std::size_t(rows));
    return encoded;
}

} // namespace quorvin
