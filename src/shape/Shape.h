#pragma once

#include "common/Picture.h"

#include <optional>
#include <string_view>

namespace quorvin {

// The shape stage: between decoding and encoding, a picture is turned,
// mirrored and resized, in that order, so that a resize box is the size of
// the picture that comes out.

// A clockwise turn.
enum class Turn { None = 0, Cw90 = 90, Cw180 = 180, Cw270 = 270 };

// The largest side a resize box may ask for.
inline constexpr int kLargestBoxSide = 16384;

// A resize box: the picture is scaled to fit inside it keeping its aspect
// ratio, or with `exact` to exactly its size.
struct ResizeBox {
    int width = 0;
    int height = 0;
    bool exact = false;
};

struct ShapeRequest {
    Turn turn = Turn::None;
    bool mirror = false; // left to right, after the turn
    std::optional<ResizeBox> resize = {};

    bool Identity() const { return turn == Turn::None && !mirror && !resize; }
};

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// The size of a width x height picture fitted inside `box`: the largest that
// keeps the aspect ratio, each side rounded to the nearest whole pixel and
// at least 1. Scales up as well as down. With `box.exact`, the box's size.
Size FitInBox(Size picture, const ResizeBox& box);

// The size that Shape gives a picture of `picture` size.
Size ShapedSize(Size picture, const ShapeRequest& request);

// The picture turned, then mirrored (both exact: pixels are moved, never
// changed), then resized with a Lanczos-3 filter in linear light on
// premultiplied alpha. A picture that keeps its size is not resampled at
// all. A picture without pixels (empty, or not decoded) comes back as it
// is, as does its damage text in every case.
Picture Shape(const Picture& picture, const ShapeRequest& request);

// "WxH" or "WxH!": decimal sides from 1 to kLargestBoxSide; nothing for any
// other text.
std::optional<ResizeBox> ParseResizeBox(std::string_view text);

// "90", "180" or "270" (and "0"); nothing for any other text.
std::optional<Turn> ParseTurn(std::string_view text);

} // namespace quorvin
