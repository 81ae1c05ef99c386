/*
 * Checks and builds names for the generated C array. IdentifierProblem runs a fixed sequence of
 * tests and reports the first one that fails. MakeIdentifier rewrites any input into a name that
 * passes all of those tests. Both functions share the ASCII character tests and the keyword table
 * below.
 */
#include "codegen/Identifier.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace quorvin {
namespace {

// The keywords of C23 and C++23 (the alternative tokens included) that do not
// begin with an underscore, and `main`, which a C++ program must not declare
// as a variable.
constexpr std::array<std::string_view, 96> kTaken{
    "alignas",     "alignof",
    "and",         "and_eq",
    "asm",         "auto",
    "bitand",      "bitor",
    "bool",        "break",
    "case",        "catch",
    "char",        "char16_t",
    "char32_t",    "char8_t",
    "class",       "co_await",
    "co_return",   "co_yield",
    "compl",       "concept",
    "const",       "const_cast",
    "consteval",   "constexpr",
    "constinit",   "continue",
    "decltype",    "default",
    "delete",      "do",
    "double",      "dynamic_cast",
    "else",        "enum",
    "explicit",    "export",
    "extern",      "false",
    "float",       "for",
    "friend",      "goto",
    "if",          "inline",
    "int",         "long",
    "main",        "mutable",
    "namespace",   "new",
    "noexcept",    "not",
    "not_eq",      "nullptr",
    "operator",    "or",
    "or_eq",       "private",
    "protected",   "public",
    "register",    "reinterpret_cast",
    "requires",    "restrict",
    "return",      "short",
    "signed",      "sizeof",
    "static",      "static_assert",
    "static_cast", "struct",
    "switch",      "template",
    "this",        "thread_local",
    "throw",       "true",
    "try",         "typedef",
    "typeid",      "typename",
    "typeof",      "typeof_unqual",
    "union",       "unsigned",
    "using",       "virtual",
    "void",        "volatile",
    "wchar_t",     "while",
    "xor",         "xor_eq",
};

bool Taken(std::string_view name) {
    return std::find(kTaken.begin(), kTaken.end(), name) != kTaken.end();
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// ASCII only: bytes above 0x7F, such as those of UTF-8 text, always fail here.
bool IsIdentifierChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '_';
}

// A byte as a message shows it: the character when printable ASCII, else \xHH.
std::string Shown(char c) {
    // Casting to unsigned char makes bytes from 0x80 up compare as 128..255 rather than as
    // negative values, so they take the \xHH branch.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F)
        return std::string("'") + c + "'";
    // Eight bytes hold the four characters of \xHH plus the terminating NUL.
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", unsigned(byte));
    return text;
}

} // namespace

// Only the first failure is reported. For example, "9a-b" fails the character scan on '-' before
// the leading digit is looked at.
std::string IdentifierProblem(std::string_view name) {
    if (name.empty())
        return "is empty";
    for (const char c : name)
        if (!IsIdentifierChar(c))
            return "contains " + Shown(c) + ", which cannot stand in a C identifier";
    if (IsDigit(name.front()))
        return "begins with a digit";
    if (name.front() == '_')
        return "begins with an underscore (reserved at file scope in C and C++)";
    if (name.find("__") != std::string_view::npos)
        return "contains a double underscore (reserved in C++)";
    if (name.back() == '_')
        return "ends with an underscore (the names made from it, such as " + std::string(name) +
               "_SIZE, would hold a double underscore, reserved in C++)";
    // `main` is also in kTaken; testing it here first gives it its own message instead of the
    // keyword one.
    if (name == "main")
        return "is the name of the program's entry function";
    if (Taken(name))
        return "is a keyword of C or C++";
    return {};
}

std::string MakeIdentifier(std::string_view proposal) {
    std::string name;
    for (const char c : proposal) {
        const char kept = IsIdentifierChar(c) ? c : '_';
        // Skipping an underscore when the name is empty or already ends in one drops leading
        // underscores and collapses runs: "--my  icon.png" becomes "my_icon_png".
        if (kept == '_' && (name.empty() || name.back() == '_'))
            continue;
        name += kept;
    }
    // At most one trailing underscore can be left here, because runs were already collapsed.
    if (!name.empty() && name.back() == '_')
        name.pop_back();
    if (name.empty())
        return "tex";
    // For example, "3d" becomes "tex_3d", and below, "int" becomes "int_tex".
    if (IsDigit(name.front()))
        return "tex_" + name;
    if (Taken(name))
        return name + "_tex";
    return name;
}

} // namespace quorvin
