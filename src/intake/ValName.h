#pragma once

#include <string>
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

// Turns a file stem into the proposed array name, byte by byte: a blank
// becomes "_", a byte of 0x80 or above its two upper-case hex digits, every
// other byte stays.
std::string MakeValName(std::string_view stem);

// The array name proposed for the picture at `path`: the bare file name
// without its extension, through MakeValName.
std::string ValNameFromPath(std::string_view path, const PathStyle& style = PathStyle::Native());

} // namespace quorvin
