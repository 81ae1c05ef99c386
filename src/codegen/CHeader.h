#pragma once

#include "codegen/CArrayGenerator.h"

#include <string>

namespace quorvin {

// The header that goes with the C text (or the object or assembler file) of
// `request` for a picture of width x height: an include guard, NAME_WIDTH,
// NAME_HEIGHT, NAME_SIZE, NAME_STRIDE (bytes per row) and
// NAME_UNPACK_ALIGNMENT, the OpenGL format and type where the layout has an
// exact pair, and the declaration of the array (none when it is static),
// inside extern "C" for C++. LF line ends.
std::string HeaderText(int width, int height, const CodeRequest& request);

// The largest of 8, 4, 2 and 1 that divides `rowLength`: the
// GL_UNPACK_ALIGNMENT under which OpenGL reads rows of that length as they
// are stored, one after the other.
int UnpackAlignment(std::int64_t rowLength);

} // namespace quorvin
