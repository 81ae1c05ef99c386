#pragma once

#include "common/EncodedPicture.h"
#include "common/PixelFormat.h"
#include "common/PixelRows.h"

namespace quorvin {

// Everything that decides the encoded bytes besides the pixels.
struct EncodeRequest {
    PixelLayout layout;
};

// The encode stage: the picture's pixels (after decoding and shaping) turned
// into planes of rows of bytes in the requested layout. Works a row at a
// time; allocates the output once.
EncodedPicture Encode(const PixelRows& pixels, const EncodeRequest& request);

} // namespace quorvin
