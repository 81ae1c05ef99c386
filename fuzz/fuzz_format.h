// One fuzz target per decoder: the bytes go to the decoder named by
// QUORVIN_FUZZ_DECODER (DecodeTga, DecodePnm), or through the recognising
// entry point (DecodeAnyPicture). Every input must end in a picture or a
// LoadError; the picture must hold every pixel of its size (or none when a
// side passes the limit), and decode the same a second time.
#include "common/Errors.h"
#include "intake/FormatDecoders.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace {

void Check(bool invariant) {
    if (!invariant)
        __builtin_trap();
}

// Small limits keep each run short; larger pictures come back size-only.
constexpr quorvin::DecodeLimits kLimits{.largestSide = 2048};

// Decodes the input; a picture, or nothing for a refused one.
std::optional<quorvin::Picture> Decode(const std::uint8_t* data, std::size_t size) {
    try {
        return QUORVIN_FUZZ_DECODER({data, size}, kLimits);
    } catch (const quorvin::LoadError&) {
        return std::nullopt;
    } catch (const quorvin::OutOfMemory&) {
        return std::nullopt;
    }
}

// Fills the heap's free blocks of `bytes` with a pattern, so that a pixel
// buffer that is not written whole differs from one decoded before.
void SoilHeap(std::size_t bytes) {
    if (bytes == 0)
        return;
    std::vector<std::uint8_t> block(bytes, 0xAB);
    Check(block.back() == 0xAB);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<quorvin::Picture> first = Decode(data, size);
    if (!first)
        return 0;
    const int w = first->Width(), h = first->Height();
    Check(w >= 0 && h >= 0);
    const bool small = w <= kLimits.largestSide && h <= kLimits.largestSide && w > 0 && h > 0;
    Check(first->Decoded() == small);
    // The same bytes decode to the same pixels and damage, whatever the
    // heap held: every pixel is written.
    SoilHeap(std::size_t(first->Rows().PixelCount()) * 4);
    const std::optional<quorvin::Picture> second = Decode(data, size);
    Check(second && second->Width() == w && second->Height() == h);
    Check(second->damage == first->damage);
    const quorvin::PixelRows a = first->Rows(), b = second->Rows();
    for (int y = 0; y < a.height; ++y)
        Check(std::memcmp(a.Row(y), b.Row(y), std::size_t(a.width) * 4) == 0);
    return 0;
}
