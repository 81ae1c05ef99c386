#pragma once

#include "intake/PathNames.h"

#include <string>
#include <string_view>

namespace quorvin {

// Turns a file stem into the proposed array name, byte by byte: a blank
// becomes "_", a byte of 0x80 or above its two upper-case hex digits, every
// other byte stays.
std::string MakeValName(std::string_view stem);

// The array name proposed for the picture at `path`: the bare file name
// without its extension, through MakeValName.
std::string ValNameFromPath(std::string_view path, const PathStyle& style = PathStyle::Native());

} // namespace quorvin
