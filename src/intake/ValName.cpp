/*
 * Derives an array name from a picture path: ValNameFromPath takes the bare file name and
 * extension from the PathNames helpers and passes the stem to MakeValName.
 */
#include "intake/ValName.h"

namespace quorvin {

std::string MakeValName(std::string_view stem) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string name;
    name.reserve(stem.size() * 2);
    for (const char ch : stem) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80) {
            // Upper half first, so byte 0xE9 gives 'E' then '9'; each such byte becomes two, which
            // the doubled reserve covers.
            name += kDigits[c >> 4];
            name += kDigits[c & 15];
        } else if (c == ' ') {
            name += '_';
        } else {
            name += ch;
        }
    }
    return name;
}

std::string ValNameFromPath(std::string_view path, const PathStyle& style) {
    const std::string_view name = ExtractFileName(path, style);
    const std::string_view ext = ExtractFileExt(path, style);
    return MakeValName(name.substr(0, name.size() - ext.size()));
}

} // namespace quorvin
