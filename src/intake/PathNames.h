#pragma once

#include <string_view>

namespace quorvin {

// How paths are delimited: "/" on POSIX systems; "\" and ":" on Windows, where
// in a double-byte code page a delimiter byte that trails a lead byte belongs
// to that character.
struct PathStyle {
    std::string_view delimiters;
    bool (*isLeadByte)(unsigned char) = nullptr;

    static PathStyle Posix() { return {"/", nullptr}; }
    static PathStyle Windows(bool (*isLeadByte)(unsigned char) = nullptr) {
        return {"\\:", isLeadByte};
    }
    static PathStyle Native();
};

// The bare file name: what follows the last delimiter.
std::string_view ExtractFileName(std::string_view path, const PathStyle& style);
// The extension from the last dot of the file name, dot included; empty when
// the name has no dot.
std::string_view ExtractFileExt(std::string_view path, const PathStyle& style);

} // namespace quorvin
