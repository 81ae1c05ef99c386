#include "shape/Shape.h"

#include "shape/Resample.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvin {
namespace {

constexpr bool Swaps(Turn turn) {
    return turn == Turn::Cw90 || turn == Turn::Cw270;
}

// The picture turned clockwise by `turn`, then mirrored left to right.
// Every output pixel is read from `origin + x * stepX + y * stepY` in the
// input; the copy goes by tiles so that a turn reads the input's columns
// from a few cache lines at a time.
Picture Reorient(const Picture& picture, Turn turn, bool mirror) {
    const std::ptrdiff_t w = picture.width;
    const std::ptrdiff_t h = picture.height;
    const std::ptrdiff_t outWidth = Swaps(turn) ? h : w;
    const std::ptrdiff_t outHeight = Swaps(turn) ? w : h;
    // The input index of output pixel (x, y).
    const auto source = [&](std::ptrdiff_t x, std::ptrdiff_t y) {
        if (mirror)
            x = outWidth - 1 - x;
        switch (turn) {
        case Turn::Cw90:
            return (h - 1 - x) * w + y;
        case Turn::Cw180:
            return (h - 1 - y) * w + (w - 1 - x);
        case Turn::Cw270:
            return x * w + (w - 1 - y);
        case Turn::None:
            break;
        }
        return y * w + x;
    };
    const std::ptrdiff_t origin = source(0, 0);
    const std::ptrdiff_t stepX = source(1, 0) - origin;
    const std::ptrdiff_t stepY = source(0, 1) - origin;

    constexpr std::ptrdiff_t kTile = 64;
    const std::uint32_t* in = picture.pixels.get();
    std::shared_ptr<std::uint32_t[]> pixels(
        new std::uint32_t[std::size_t(outWidth) * std::size_t(outHeight)]);
    for (std::ptrdiff_t ty = 0; ty < outHeight; ty += kTile)
        for (std::ptrdiff_t tx = 0; tx < outWidth; tx += kTile) {
            const std::ptrdiff_t xEnd = std::min(tx + kTile, outWidth);
            for (std::ptrdiff_t y = ty; y < std::min(ty + kTile, outHeight); ++y) {
                std::uint32_t* out = pixels.get() + y * outWidth;
                std::ptrdiff_t at = origin + tx * stepX + y * stepY;
                for (std::ptrdiff_t x = tx; x < xEnd; ++x, at += stepX)
                    out[x] = in[at];
            }
        }
    Picture result;
    result.width = int(outWidth);
    result.height = int(outHeight);
    result.pixels = std::move(pixels);
    result.damage = picture.damage;
    return result;
}

// The decimal number at the start of `text` (digits only, no sign), or -1;
// the digits are taken off `text`.
int TakeSide(std::string_view& text) {
    int value = -1;
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return -1;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc())
        return -1;
    text.remove_prefix(std::size_t(stop - text.data()));
    return value;
}

} // namespace

Size FitInBox(Size picture, const ResizeBox& box) {
    if (box.exact)
        return {box.width, box.height};
    const std::int64_t w = picture.width;
    const std::int64_t h = picture.height;
    // Rounded to nearest: (2 * a * b + c) / (2 * c) == round(a * b / c).
    const auto scaled = [](std::int64_t a, std::int64_t b, std::int64_t c) {
        return int(std::max<std::int64_t>((2 * a * b + c) / (2 * c), 1));
    };
    // The box's width limits when box.width / w <= box.height / h.
    if (std::int64_t(box.width) * h <= std::int64_t(box.height) * w)
        return {box.width, scaled(h, box.width, w)};
    return {scaled(w, box.height, h), box.height};
}

Size ShapedSize(Size picture, const ShapeRequest& request) {
    Size size = Swaps(request.turn) ? Size{picture.height, picture.width} : picture;
    if (request.resize && size.width > 0 && size.height > 0)
        size = FitInBox(size, *request.resize);
    return size;
}

Picture Shape(const Picture& picture, const ShapeRequest& request) {
    if (!picture.Decoded() || picture.width <= 0 || picture.height <= 0)
        return picture;
    Picture shaped = picture;
    if (request.turn != Turn::None || request.mirror)
        shaped = Reorient(picture, request.turn, request.mirror);
    if (request.resize) {
        const Size size = FitInBox({shaped.width, shaped.height}, *request.resize);
        if (size != Size{shaped.width, shaped.height})
            shaped = Resample(shaped, size.width, size.height);
    }
    return shaped;
}

std::optional<ResizeBox> ParseResizeBox(std::string_view text) {
    ResizeBox box;
    box.exact = text.ends_with('!');
    if (box.exact)
        text.remove_suffix(1);
    box.width = TakeSide(text);
    if (!text.starts_with('x'))
        return std::nullopt;
    text.remove_prefix(1);
    box.height = TakeSide(text);
    const auto fits = [](int side) { return side >= 1 && side <= kLargestBoxSide; };
    if (!text.empty() || !fits(box.width) || !fits(box.height))
        return std::nullopt;
    return box;
}

std::optional<Turn> ParseTurn(std::string_view text) {
    for (const Turn turn : {Turn::None, Turn::Cw90, Turn::Cw180, Turn::Cw270})
        if (text == std::to_string(int(turn)))
            return turn;
    return std::nullopt;
}

} // namespace quorvin
