#pragma once

#include "common/Picture.h"
#include "intake/ByteReader.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvin {

// The largest side a BMP or PNG header may give; a larger one is refused.
inline constexpr std::int64_t kLargestHeaderSide = 65535;

// The largest side any picture may have, with the texture rules lifted.
inline constexpr int kLargestAnySide = 16384;

// What the caller lets a decoder decode: a picture with a side above
// `largestSide` comes back with its size and no pixels (the caller's size
// rules word the refusal).
struct DecodeLimits {
    int largestSide = kLargestAnySide;
};

// One picture format: its name as users know it, a test of the file's first
// bytes, and its decoder. A decoder throws LoadError (with a PictureDamage reason) when the file is
// not a picture it can give; a damaged file whose pixels it could mostly give comes back with the
// missing pixels opaque black and Picture::damage set.
struct PictureFormat {
    std::string_view name;
    bool (*recognise)(FileBytes file);
    Picture (*decode)(FileBytes file, const DecodeLimits& limits);
};

// The formats read, in the order they are tried (TGA, which has no
// signature, last).
std::span<const PictureFormat> PictureFormats();

// The names of the formats read, "BMP, ICO, PNG, ...".
std::string FormatNames();

// The format of `file` by its content, or nullptr.
const PictureFormat* RecogniseFormat(FileBytes file);

// Decodes `file` with the format its content shows. An empty file gives the
// empty 0 x 0 picture. Throws LoadError for a file of no known format
// (the message lists the formats read) and for a damaged one.
Picture DecodeAnyPicture(FileBytes file, const DecodeLimits& limits);

} // namespace quorvin
