#pragma once

#include "codegen/CArrayGenerator.h"
#include "codegen/ElfObject.h"
#include "codegen/Encoder.h"
#include "codegen/LvglStyle.h"
#include "shape/Shape.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvin::cli {

inline constexpr const char* kProgram = "quorvin-cli";

// Exit statuses: every picture converted, some picture failed, bad usage.
enum ExitStatus : int { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

// Paths and names stay the local 8-bit bytes they came in as.
struct Options {
    std::optional<std::string> output;    // -o: the C file, "-" for standard output
    std::optional<std::string> outputDir; // -d: the folder of every default output
    std::optional<std::string> name;      // -n: the array name, used unchanged
    bool texture = false;                 // -t given
    std::optional<std::string> texFile;   // -tFILE / --tex=FILE, "-" for standard output
    bool force = false;
    bool quiet = false;
    bool strict = false;  // every warning fails its picture
    bool anySize = false; // the texture size rules lifted: any side up to 16384
    bool help = false;
    bool helpAll = false; // --help=all: every option, the formats, presets and targets
    bool version = false;
    // What the C text (and the texture) hold, and the C text's layout.
    CodeStyle style = CodeStyle::Array;
    PixelLayout layout; // -F, --byte-order, --flip, --bit-order, --pages, --row-align, --palette
    bool byteOrderGiven = false;
    // How colours are reduced: --dither, --threshold, --invert, --background.
    Dither dither = Dither::None;
    int threshold = 128;
    bool invert = false;
    std::optional<std::uint32_t> background;
    std::optional<std::string> preview; // --preview=FILE.png
    std::string_view preset;            // --preset: its name in the table of presets
    // The long names of the options given, which a --preset does not override.
    std::vector<std::string_view> given;
    // The LVGL styles: colours times alpha, the data compressed, and LVGL 9's
    // binary image file (--bin[=FILE]).
    bool premultiply = false;
    LvglCompression compression = LvglCompression::None;
    bool bin = false;
    std::optional<std::string> binFile;
    bool isStatic = false;
    unsigned align = 0;              // 0: none for the C text, 16 for the object and assembler file
    std::optional<ElfTarget> target; // --target, for the object file
    std::string attribute;           // --attribute: words put into the declaration
    bool header = false;             // -H given
    std::optional<std::string> headerFile; // -HFILE / --header=FILE
    ShapeRequest shape;                    // --rotate, --mirror, --resize
    std::vector<std::string> pictures;
};

// The styles --style names: the C text's layout, or a file for the linker.
struct StyleInfo {
    std::string_view name;
    CodeStyle style;
    std::string_view extension; // of the main output's default name
    const char* what;           // the main output, in messages
};
inline constexpr StyleInfo kStyles[] = {
    {"array", CodeStyle::Array, ".c", "C text"},
    {"string", CodeStyle::String, ".c", "C text"},
    {"words", CodeStyle::Words, ".c", "C text"},
    {"window", CodeStyle::Window, ".c", "C text"},
    {"object", CodeStyle::Object, ".o", "object file"},
    {"asm", CodeStyle::Asm, ".s", "assembler file"},
    {"lvgl", CodeStyle::Lvgl, ".c", "C text"},
    {"lvgl8", CodeStyle::Lvgl8, ".c", "C text"},
};
const StyleInfo& StyleOf(CodeStyle style);

// What the command line asks for: a conversion, the help or version text, or
// nothing but a usage error (its message, without the program name).
struct Command {
    enum Kind { Convert, Help, Version, UsageError } kind = Convert;
    Options options;
    std::string error;
};

// Parses argv with getopt_long (GNU rules: options and pictures in any order,
// "--" ends the options) from the table of options. Not reentrant: getopt
// keeps global state.
Command ParseCommandLine(int argc, char** argv);

// The short help (the common options and examples), or with `all` every
// option, the formats, the presets and the targets.
std::string HelpText(bool all = false);

// What the encoder is asked for.
EncodeRequest EncodeRequestOf(const Options& options);
std::string VersionText();

} // namespace quorvin::cli
