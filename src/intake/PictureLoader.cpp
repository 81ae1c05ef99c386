/*
 * Loads a picture for the window by its extension and for the command line by its content, both
 * reading the whole file through ReadPictureFile first. The window path refuses metafile and
 * unknown extensions before any read, so such a path gives LoadError even when no file exists
 * there, and it decodes under kWindowLimits.
 */
#include "intake/PictureLoader.h"

#include "common/Errors.h"
#include "intake/FormatDecoders.h"
#include "intake/PathNames.h"
#include "intake/PictureFile.h"
#include "intake/SizeCheck.h"

#include <algorithm>
#include <new>

namespace quorvin {
namespace {

// Only ASCII A to Z are changed, so the result does not depend on the locale.
std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return lower;
}

// The window decodes no picture that its size rules refuse.
constexpr DecodeLimits kWindowLimits{.largestSide = kLargestSide};

} // namespace

Picture DecodePicture(FileBytes file, std::string_view ext) {
    try {
        // ext must already be lower case: "BMP" falls through to the unknown-extension error.
        if (ext == "bmp")
            return file.empty() ? Picture() : DecodeBmpFile(file, kWindowLimits);
        if (ext == "ico")
            return DecodeIconFile(file, kWindowLimits);
    } catch (const std::bad_alloc&) {
        throw OutOfMemory();
    }
    throw LoadError("Unknown picture file extension (." + std::string(ext) + ")");
}

Picture LoadPicture(const std::string& path) {
    std::string_view ext = ExtractFileExt(path, PathStyle::Native());
    // The messages below quote ext in its original case, so "photo.BMP" is checked as "bmp" but a
    // refusal shows ".BMP"; a path with no extension shows "(.)".
    if (!ext.empty())
        ext.remove_prefix(1); // the dot
    const std::string lower = Lower(ext);
    if (lower == "wmf" || lower == "emf")
        throw LoadError("Metafile pictures cannot be converted (." + std::string(ext) + ")");
    if (lower != "bmp" && lower != "ico")
        throw LoadError("Unknown picture file extension (." + std::string(ext) + ")");
    const std::vector<std::uint8_t> file = ReadPictureFile(path);
    return DecodePicture(file, lower);
}

Picture LoadAnyPicture(const std::string& path, const DecodeLimits& limits) {
    const std::vector<std::uint8_t> file = ReadPictureFile(path);
    return DecodeAnyPicture(file, limits);
}

} // namespace quorvin
