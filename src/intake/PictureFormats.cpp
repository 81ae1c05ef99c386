/*
 * Recognises a picture file by its first bytes and hands it to that format's decoder.
 * RecogniseFormat tries the formats of kFormats in order and the first whose test passes wins, so
 * TGA sits last: its test only checks that an 18-byte header is plausible. DecodeAnyPicture runs
 * the whole path: an empty file returns at once, an unknown one is refused with FormatNames in the
 * message, and an allocation failure inside a decoder becomes OutOfMemory.
 */
#include "intake/PictureFormats.h"

#include "common/Errors.h"
#include "intake/BmpDecoder.h"
#include "intake/FormatDecoders.h"
#include "intake/IconDecoder.h"

#include <array>

namespace quorvin {
namespace {

// The smallest BMP: the 14-byte file header.
constexpr std::size_t kBmpFileHeader = 14;

constexpr std::array<PictureFormat, 8> kFormats{{
    {"BMP", IsBmp, DecodeBmpFile},
    {"ICO", IsIcon, DecodeIconFile},
    {"PNG", IsPng, DecodePng},
    {"JPEG", IsJpeg, DecodeJpeg},
    {"GIF", IsGif, DecodeGif},
    {"WebP", IsWebp, DecodeWebp},
    {"PNM", IsPnm, DecodePnm},
    {"TGA", IsTga, DecodeTga},
}};

} // namespace

bool IsBmp(FileBytes file) {
    return file.size() >= 2 && file[0] == 'B' && file[1] == 'M';
}

Picture DecodeBmpFile(FileBytes file, const DecodeLimits& limits) {
    // A file shorter than the file header is refused before DecodeBmp sees it, with the wording
    // the window's loader shows.
    if (file.size() < kBmpFileHeader)
        throw LoadError("Stream read error");
    if (std::optional<Picture> picture = DecodeBmp(file, limits))
        return std::move(*picture);
    throw LoadError("Bitmap image is not valid");
}

Picture DecodeIconFile(FileBytes file, const DecodeLimits& limits) {
    if (std::optional<Picture> picture = DecodeIcon(file, limits))
        return std::move(*picture);
    throw LoadError("Icon image is not valid");
}

std::span<const PictureFormat> PictureFormats() {
    return kFormats;
}

std::string FormatNames() {
    std::string names;
    for (const PictureFormat& format : kFormats)
        names.append(names.empty() ? "" : ", ").append(format.name);
    return names;
}

const PictureFormat* RecogniseFormat(FileBytes file) {
    for (const PictureFormat& format : kFormats)
        if (format.recognise(file))
            return &format;
    return nullptr;
}

Picture DecodeAnyPicture(FileBytes file, const DecodeLimits& limits) {
    if (file.empty())
        return {};
    const PictureFormat* format = RecogniseFormat(file);
    if (!format)
        throw LoadError("not a picture format that is read (" + FormatNames() + ")");
    try {
        return format->decode(file, limits);
    } catch (const std::bad_alloc&) {
        throw OutOfMemory();
    }
}

} // namespace quorvin
