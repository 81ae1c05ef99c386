#include "intake/IconDecoder.h"

#include "common/Errors.h"
#include "intake/FormatDecoders.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace quorvin {
namespace {

constexpr std::size_t kDirectory = 6;
constexpr std::size_t kEntry = 16;
std::uint32_t Le(FileBytes b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | b[at + std::size_t(i)];
    return v;
}

} // namespace

bool IsIcon(FileBytes file) {
    if (file.size() < kDirectory + kEntry)
        return false;
    const std::uint32_t reserved = Le(file, 0, 2), type = Le(file, 2, 2), count = Le(file, 4, 2);
    return reserved == 0 && (type == 1 || type == 2) && count != 0;
}

std::optional<Picture> DecodeIcon(FileBytes file, const DecodeLimits& limits) {
    if (!IsIcon(file))
        return std::nullopt;
    // The first entry's picture: where it starts (its stated length is not
    // needed; each format knows its own end).
    const std::uint64_t at = Le(file, kDirectory + 12, 4);
    if (at >= file.size())
        return std::nullopt;
    const FileBytes rest = file.subspan(std::size_t(at));
    if (IsPng(rest)) {
        try {
            return DecodePng(rest, limits);
        } catch (const LoadError&) { // a PNG entry that is not one
            return std::nullopt;
        }
    }
    return DecodeIconBitmap(file, at, limits);
}

} // namespace quorvin
