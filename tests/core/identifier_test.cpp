/*
 * Checks how a picture's file name becomes a C identifier, in three steps. ValNameFromPath
 * proposes a name from a POSIX path, MakeIdentifier repairs the proposal, and IdentifierProblem
 * gives the reason a name is refused, or an empty string when it is valid. Each table row traces
 * one file name through all three steps, and every repaired name must pass the check.
 */
#include "codegen/Identifier.h"
#include "intake/ValName.h"

#include <gtest/gtest.h>

#include <string>

using namespace quorvin;

namespace {

// The name a picture's file name gives (through the window's proposal), and
// why that proposal, given as --name, is refused.
struct NameCase {
    // The file name given to ValNameFromPath with POSIX separators.
    std::string file;
    // The proposal drops the extension but keeps characters a name cannot hold, as in my-tex.v2; a
    // space becomes '_' and each byte past ASCII becomes its two hex digits, as cafC3A9 and 9F
    // show.
    std::string proposal;
    // MakeIdentifier folds runs of bad characters and underscores into one '_', as in x_1_int_y,
    // and strips leading and trailing ones. It gives tex when nothing is left, puts tex_ before a
    // leading digit, and puts _tex after a keyword or main.
    std::string name;
    std::string problem; // of the proposal; empty: it is a valid name
};

const NameCase kNames[] = {
    {.file = "my-tex.v2.bmp",
     .proposal = "my-tex.v2",
     .name = "my_tex_v2",
     .problem = "contains '-', which cannot stand in a C identifier"},
    {.file = "16.bmp", .proposal = "16", .name = "tex_16", .problem = "begins with a digit"},
    {.file = "int.bmp",
     .proposal = "int",
     .name = "int_tex",
     .problem = "is a keyword of C or C++"},
    {.file = "_Bool.bmp",
     .proposal = "_Bool",
     .name = "Bool",
     .problem = "begins with an underscore (reserved at file scope in C and C++)"},
    {.file = "x[1];int y.bmp",
     .proposal = "x[1];int_y",
     .name = "x_1_int_y",
     .problem = "contains '[', which cannot stand in a C identifier"},
    {.file = ".bmp", .proposal = "", .name = "tex", .problem = "is empty"},
    {.file = "caf\xC3\xA9.bmp", .proposal = "cafC3A9", .name = "cafC3A9", .problem = ""},
    {.file = "\x9F.bmp", .proposal = "9F", .name = "tex_9F", .problem = "begins with a digit"},
    {.file = "a__b.bmp",
     .proposal = "a__b",
     .name = "a_b",
     .problem = "contains a double underscore (reserved in C++)"},
    {.file = "tex_.bmp",
     .proposal = "tex_",
     .name = "tex",
     .problem = "ends with an underscore (the names made from it, such as tex__SIZE, would "
                "hold a double underscore, reserved in C++)"},
    {.file = "main.bmp",
     .proposal = "main",
     .name = "main_tex",
     .problem = "is the name of the program's entry function"},
    {.file = "class.bmp",
     .proposal = "class",
     .name = "class_tex",
     .problem = "is a keyword of C or C++"},
    {.file = "typeof_unqual.bmp",
     .proposal = "typeof_unqual",
     .name = "typeof_unqual_tex",
     .problem = "is a keyword of C or C++"},
    {.file = "- -.bmp",
     .proposal = "-_-",
     .name = "tex",
     .problem = "contains '-', which cannot stand in a C identifier"},
    {.file = "Wood_Floor2.bmp", .proposal = "Wood_Floor2", .name = "Wood_Floor2", .problem = ""},
};

TEST(Identifier, NamesFromPicturesAndTheirProblems) {
    // Each row checks the whole path in order: the proposal first, then the name made from it,
    // then why the proposal is refused.
    for (const auto& [file, proposal, name, problem] : kNames) {
        EXPECT_EQ(ValNameFromPath(file, PathStyle::Posix()), proposal) << file;
        EXPECT_EQ(MakeIdentifier(proposal), name) << file;
        EXPECT_EQ(IdentifierProblem(proposal), problem) << file;
        EXPECT_EQ(IdentifierProblem(name), "") << file; // what it makes is always valid
    }
}

// Printable bytes are shown quoted, and any other byte as \x with two uppercase hex digits, so a
// NUL or newline stays readable in the message.
TEST(Identifier, BytesThatCannotStandInANameAreShown) {
    struct Case {
        std::string name;
        std::string problem;
    };
    const Case cases[] = {
        {"caf\xC3\xA9", "contains \\xC3, which cannot stand in a C identifier"},
        {std::string("a\0b", 3), "contains \\x00, which cannot stand in a C identifier"},
        {"a b", "contains ' ', which cannot stand in a C identifier"},
        {"x\n", "contains \\x0A, which cannot stand in a C identifier"},
    };
    for (const auto& [name, problem] : cases) {
        EXPECT_EQ(IdentifierProblem(name), problem) << name;
        // Whatever bytes the input holds, MakeIdentifier must yield a name with no problem.
        EXPECT_EQ(IdentifierProblem(MakeIdentifier(name)), "") << name;
    }
}

} // namespace
