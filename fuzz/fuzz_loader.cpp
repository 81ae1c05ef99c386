// Feeds arbitrary bytes to the picture decoders as the content of a picture
// file, then takes whatever they accept through the size tests, the C array
// generator and the texture writer. Every input must end in a picture or a
// LoadError; a crash, a sanitizer report or a broken invariant (trap) is a
// finding. The decoders are built with coverage, so the fuzzer steers
// through their branches itself.
#include "codegen/CArrayGenerator.h"
#include "codegen/CodeBuffer.h"
#include "common/Errors.h"
#include "export/TextureWriter.h"
#include "intake/PictureLoader.h"
#include "intake/SizeCheck.h"
#include "intake/ValName.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// The size up to which an accepted picture is also converted: large enough
// for every branch of the generator, small enough to keep each run short.
constexpr int kConvertedSide = 64;

bool IsShiftJisLead(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

void Check(bool invariant) {
    if (!invariant)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvin;
    if (size == 0)
        return 0;
    // Every icon file starts with a zero reserved word, every bitmap with "BM":
    // the first byte picks the reader, and the whole input is the file.
    const std::string_view ext = data[0] == 0 ? "ico" : "bmp";

    Picture picture;
    try {
        picture = DecodePicture({data, size}, ext);
    } catch (const LoadError&) {
        return 0;
    } catch (const OutOfMemory&) {
        return 0;
    }

    const int width = picture.Width(), height = picture.Height();
    Check(width >= 0 && height >= 0);
    // Pixels exactly for the pictures the size tests can accept.
    const bool small = width <= kLargestSide && height <= kLargestSide;
    Check(picture.Decoded() == (small && width > 0 && height > 0));
    Check(picture.Rows().PixelCount() == (small ? std::int64_t(width) * height : 0));
    const SizeVerdict verdict = CheckTextureSize(width, height);
    Check(!verdict.Accepted() || small);
    if (width > kConvertedSide || height > kConvertedSide)
        return 0;

    // The tail of the input doubles as a file name, for the array name.
    const std::size_t nameBytes = std::min<std::size_t>(size, 40);
    const std::string_view tail(reinterpret_cast<const char*>(data) + size - nameBytes, nameBytes);
    const std::string name = ValNameFromPath(tail, PathStyle::Windows(IsShiftJisLead));

    const PixelRows rows = picture.Rows();
    CodeBuffer code;
    code.Allocate(CodeCapacity(width, height, name.size(), kCreditText));
    GenerateCode(code, rows, name, kCreditText);
    Check(code.CodeLen() == code.Size());
    Check(code.Text().ends_with("};"));

    std::int64_t written = 0;
    WriteTexture(rows, [&](std::string_view block) { written += std::int64_t(block.size()); });
    Check(written == TextureLength(rows));
    return 0;
}
