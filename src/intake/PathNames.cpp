#include "intake/PathNames.h"

#include <cstddef>
#include <string>

namespace quorvin {
namespace {

// Position of the last byte of `path` that is one of `wanted`, skipping the
// trail bytes of double-byte characters; npos when there is none.
std::size_t LastDelimiter(std::string_view path, std::string_view wanted, const PathStyle& style) {
    std::size_t found = std::string_view::npos;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (style.isLeadByte && style.isLeadByte(c) && i + 1 < path.size()) {
            ++i;
            continue;
        }
        if (wanted.find(char(c)) != std::string_view::npos)
            found = i;
    }
    return found;
}

} // namespace

PathStyle PathStyle::Native() {
    return Posix(); // Quorvin is built for Linux
}

std::string_view ExtractFileName(std::string_view path, const PathStyle& style) {
    const std::size_t pos = LastDelimiter(path, style.delimiters, style);
    return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

std::string_view ExtractFileExt(std::string_view path, const PathStyle& style) {
    std::string wanted(style.delimiters);
    wanted += '.';
    const std::size_t pos = LastDelimiter(path, wanted, style);
    if (pos == std::string_view::npos || path[pos] != '.')
        return {};
    return path.substr(pos);
}

} // namespace quorvin
