#pragma once

#include "intake/BmpDecoder.h"

#include <optional>

namespace quorvin {

// Decodes the first picture of a Windows icon (or cursor) file: a
// device-independent bitmap through DecodeIconBitmap, a PNG through the PNG
// decoder. Nothing when the file is not an icon this reader takes. A picture
// with a side above limits.largestSide comes back with its size and no pixels.
std::optional<Picture> DecodeIcon(FileBytes file, const DecodeLimits& limits);

} // namespace quorvin
