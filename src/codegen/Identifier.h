#pragma once

#include <string>
#include <string_view>

namespace quorvin {

// Why `name` cannot name the array in both C and C++ (with the NAME_WIDTH,
// NAME_SIZE ... macros made from it), as a phrase that follows the name in a
// message ("begins with a digit"); empty when it can. A name can when it is
// ASCII letters, digits and underscores, begins with a letter, is no keyword
// of C23 or C++23 nor `main`, and holds no identifier reserved to the
// implementation: no underscore first (reserved at file scope), no double
// underscore (reserved in C++), none last (NAME_SIZE would hold a double one).
std::string IdentifierProblem(std::string_view name);

// `proposal` made into a name that can: every byte other than a letter, digit
// or underscore becomes "_", runs of "_" become one and none stays first or
// last; an empty result becomes "tex", one that begins with a digit gets the
// prefix "tex_", and a keyword (or `main`) the suffix "_tex".
std::string MakeIdentifier(std::string_view proposal);

} // namespace quorvin
