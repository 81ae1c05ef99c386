/*
 * Turns pictures into QImages that share their pixels, builds one-colour pictures, and loads
 * pictures with file failures reworded into the window's LoadError messages.
 */
#include "ui/PictureImage.h"

#include "common/Errors.h"
#include "common/FileError.h"
#include "intake/PictureLoader.h"

#include <algorithm>

QImage ImageOf(const quorvin::Picture& picture) {
    if (!picture.pixels || picture.width <= 0 || picture.height <= 0)
        return {};
    using Pixels = std::shared_ptr<const std::uint32_t[]>;
    // The heap copy of the shared pointer is owned by the QImage's cleanup function, which deletes
    // it when the last image sharing the buffer goes. Each line is width * 4 bytes, e.g. 12 bytes
    // for width 3.
    auto* owner = new Pixels(picture.pixels);
    return QImage(
        reinterpret_cast<const uchar*>(owner->get()), picture.width, picture.height,
        qsizetype(picture.width) * 4, QImage::Format_ARGB32,
        [](void* held) { delete static_cast<Pixels*>(held); }, owner);
}

quorvin::Picture SolidPicture(int w, int h, std::uint32_t rgb) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    std::shared_ptr<std::uint32_t[]> pixels(new std::uint32_t[std::size_t(w) * std::size_t(h)]);
    // Negative sizes become 0 and give an empty buffer. Alpha is forced opaque, e.g. 0x123456
    // fills 0xFF123456.
    std::fill(pixels.get(), pixels.get() + std::size_t(w) * std::size_t(h), 0xFF000000u | rgb);
    return {w, h, std::move(pixels), {}};
}

quorvin::Picture LoadWindowPicture(const std::string& path) {
    try {
        return quorvin::LoadPicture(path);
    } catch (const quorvin::FileFailure& failure) {
        if (failure.Error().stage == quorvin::FileStage::Open)
            throw quorvin::LoadError("Cannot open file " + path);
        throw quorvin::LoadError("Stream read error");
    }
}
