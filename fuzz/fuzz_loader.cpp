// Feeds arbitrary bytes to the picture loader as the content of a picture
// file, then takes whatever it accepts through the size tests, the C array
// generator and the texture writer. Every input must end in a picture or a
// LoadError; a crash, a sanitizer report or a broken invariant (trap) is a
// finding.
#include "codegen/CArrayGenerator.h"
#include "codegen/CodeBuffer.h"
#include "common/Errors.h"
#include "export/FileSaver.h"
#include "export/TextureWriter.h"
#include "intake/PictureLoader.h"
#include "intake/SizeCheck.h"
#include "intake/ValName.h"

#include <QBuffer>
#include <QByteArray>
#include <QtGlobal>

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

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

std::uint32_t Le(const std::uint8_t* data, std::size_t size, std::size_t at, std::size_t bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes && at + i < size; ++i)
        value |= std::uint32_t(data[at + i]) << (8 * i);
    return value;
}

// Qt's readers are prebuilt without coverage, so the fuzzer cannot tell a
// run-length file from a bit-field one by the code they take. These branches
// on the header's fields that pick the decoding make each variant a feature
// of its own, so that the fuzzer keeps one input of each and mutates it.
[[gnu::noinline]] void Guide(const std::uint8_t* data, std::size_t size, bool icon) {
    [[maybe_unused]] static volatile int seen;
    // A bitmap's info header follows the 14-byte file header; an icon's
    // follows its directory and first entry, wherever that entry points.
    const std::size_t info = icon ? Le(data, size, 18, 4) : 14;
    if (info > size)
        return;
    switch (Le(data, size, info, 4)) { // header size
    case 12:
        seen = 1;
        break;
    case 16:
        seen = 2;
        break;
    case 40:
        seen = 3;
        break;
    case 52:
        seen = 4;
        break;
    case 56:
        seen = 5;
        break;
    case 64:
        seen = 6;
        break;
    case 108:
        seen = 7;
        break;
    case 124:
        seen = 8;
        break;
    case 0x474E5089:
        seen = 9;
        break; // a PNG inside an icon
    default:
        seen = 10;
    }
    const std::size_t fields = Le(data, size, info, 4) == 12 ? info + 10 : info + 14;
    switch (Le(data, size, fields, 2)) { // bits per pixel
    case 1:
        seen = 11;
        break;
    case 2:
        seen = 12;
        break;
    case 4:
        seen = 13;
        break;
    case 8:
        seen = 14;
        break;
    case 16:
        seen = 15;
        break;
    case 24:
        seen = 16;
        break;
    case 32:
        seen = 17;
        break;
    default:
        seen = 18;
    }
    switch (Le(data, size, fields + 2, 4)) { // compression
    case 0:
        seen = 19;
        break;
    case 1:
        seen = 20;
        break;
    case 2:
        seen = 21;
        break;
    case 3:
        seen = 22;
        break;
    case 4:
        seen = 23;
        break;
    case 5:
        seen = 24;
        break;
    case 6:
        seen = 25;
        break;
    default:
        seen = 26;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The image readers warn about every refused file; at thousands of runs
    // a second that would drown the fuzzer's own output.
    qInstallMessageHandler(Quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvin;
    if (size == 0)
        return 0;
    // Every icon file starts with a zero reserved word, every bitmap with "BM":
    // the first byte picks the reader, and the whole input is the file.
    const QString ext = data[0] == 0 ? QStringLiteral("ico") : QStringLiteral("bmp");
    Guide(data, size, data[0] == 0);
    QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);

    Picture picture;
    try {
        picture = DecodePicture(device, bytes.size(), ext);
    } catch (const LoadError&) {
        return 0;
    } catch (const OutOfMemory&) {
        return 0;
    }

    const int width = picture.Width(), height = picture.Height();
    Check(width >= 0 && height >= 0);
    Check(picture.bitmap.isNull() || picture.bitmap.format() == QImage::Format_RGB32);
    const SizeVerdict verdict = CheckTextureSize(width, height);
    Check(!verdict.Accepted() || (width <= kLargestSide && height <= kLargestSide));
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
