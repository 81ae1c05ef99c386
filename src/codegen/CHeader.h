#pragma once

#include "codegen/CArrayGenerator.h"

#include <string>

namespace quorvin {

// The header that goes with the C text of `request` for a picture of width x
// height: an include guard, NAME_WIDTH, NAME_HEIGHT and NAME_SIZE, the OpenGL
// format and type where the layout has an exact pair, and the declaration of
// the array (none when it is static), inside extern "C" for C++. LF line ends.
std::string HeaderText(int width, int height, const CodeRequest& request);

} // namespace quorvin
