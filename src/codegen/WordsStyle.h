#pragma once

#include "codegen/CArrayGenerator.h"
#include "common/ByteSink.h"
#include "common/EncodedPicture.h"

namespace quorvin {

// The words style: a `const uint16_t` (16-bit formats) or `const uint32_t`
// (32-bit formats) array of whole pixels, the format's first letter in the
// highest bits, handed to `sink` in blocks. `encoded` holds the 16-bit words
// stored little-endian. The array holds exactly NAME_SIZE bytes, in the
// byte order of the machine that compiles it.
void StreamWords(const EncodedPicture& encoded, const CodeRequest& request, const ByteSink& sink);

} // namespace quorvin
