/*
 * Turns the command line into a Command: getopt_long reads the words, and each recognised option's
 * row in kOptions writes its value into Options or returns a usage error. kOptions is the one
 * source of the short-option string, the long-option table, the getopt codes and the --help lines,
 * so a new row is parsed and listed by the same code. After the options, ParseCommandLine returns
 * early for --help and --version, collects the pictures, then applies the presets (Settle), the
 * LVGL default format, the cross-option checks (Conflicts) and the object and assembler defaults
 * (LinkerDefaults), in that order. The first error met at any step becomes the whole command's
 * usage error.
 */
#include "cli/Options.h"

#include "codegen/CArrayGenerator.h"
#include "codegen/Identifier.h"
#include "intake/PathNames.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <span>
#include <string_view>
#include <tuple>

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvin::cli {
namespace {

// Where an option shows in --help.
enum class Group : std::uint8_t { Input, Output, Layout, Colours, Files, Info };
// Indexed by Group's underlying value, since HelpText walks g from 0 and compares it with
// std::size_t(row.group): the titles must stay in the enum's order.
constexpr std::array<std::string_view, 6> kGroupTitles{
    "Input (turned, then mirrored, then resized):",          "Output:", "Pixel layout:",
    "Reducing colours (formats of under 8 bits a channel):", "Files:",  "Information:"};

// The options that the short --help shows; --help=all shows every one.
constexpr std::array<std::string_view, 17> kCommonOptions{
    "any-size", "resize", "output",  "header",     "tex",   "name",  "style", "format", "flip",
    "preset",   "dither", "preview", "output-dir", "force", "quiet", "help",  "version"};

// Maps onto getopt's no_argument, required_argument and optional_argument, and onto nothing, ":"
// or "::" after a letter; with GNU getopt an optional argument is taken only when attached
// (-tFILE, --tex=FILE), never from the next word.
enum class Arg : std::uint8_t { None, Required, Optional };

// Reads an option's value into the options: an empty string when it is
// good, else the usage error. `value` is null for an option without one.
using Apply = std::string (*)(Options&, const char* value);

// One option: its names, its argument, its line of help and how its value
// is read. The parser, getopt's tables and --help all come from kOptions.
struct OptionRow {
    // A row without a letter gets the getopt code kLongOnlyBase plus its row index, from Code.
    char letter; // 0: long name only
    // Also the key recorded in Options::given and looked up by Given and kCommonOptions, so those
    // spellings must match it; its data() is handed to getopt as a C string, which a string
    // literal ends with a zero byte.
    std::string_view name;
    Arg arg;
    // Printed after "=" for a required argument and inside "[=...]" for an optional one; unused
    // for Arg::None.
    std::string_view argName; // as --help shows it: "FILE"
    Group group;
    std::string_view help;
    // Called with getopt's optarg, which is null for Arg::None and for an optional argument left
    // unattached.
    Apply apply;
};

// A word in any letter case, as the value tables spell it.
std::string Lower(std::string_view text) {
    // Copies the text, then lowers it in place so that every table lookup compares with lowercase
    // names.
    std::string lower(text);
    // Only the bytes 'A' to 'Z' change; every other byte, non-ASCII ones included, passes through,
    // and the locale plays no part, unlike std::tolower.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return lower;
}

// LVGL's compression methods, as --compress names them.
struct CompressionName {
    std::string_view name;
    LvglCompression method;
};
// Looked up with the lowered value, so "RLE" and "rle" both select Rle.
constexpr std::array<CompressionName, 3> kCompressionNames{{
    {"none", LvglCompression::None},
    {"rle", LvglCompression::Rle},
    {"lz4", LvglCompression::Lz4},
}};

// Joins the names that `name` picks from each row with ", " for error messages: rows none, rle,
// lz4 give "none, rle, lz4"; an empty table gives an empty string.
template <class Table, class Name> std::string Names(const Table& table, Name name) {
    std::string names;
    for (const auto& row : table)
        names.append(names.empty() ? "" : ", ").append(name(row));
    return names;
}

// The number of --align, or 0 when it is no power of two from 1 to kMaxAlign.
constexpr unsigned kMaxAlign = 4096;
// Worked cases: "64" gives 64 because 64 & 63 is 0; "48" gives 0 because 48 & 47 is 32; "0x10"
// stops at 'x' and fails the end test; a value too large for unsigned fails the error test; 0 is
// both the failure value and never a valid alignment.
unsigned Alignment(std::string_view text) {
    unsigned value = 0;
    // std::from_chars accepts no sign, no leading space and no base prefix, so such text fails
    // here.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0 ||
        value > kMaxAlign || (value & (value - 1)) != 0)
        return 0;
    // A power of two from 1 to 4096; 0 stays free to mean that --align was not given, which
    // Conflicts and LinkerDefaults test.
    return value;
}

// An output option whose FILE is optional (-t, -H): given, and its FILE when
// attached.
void OptionalFile(bool& given, std::optional<std::string>& file, const char* value) {
    // Set whether or not FILE came, so a bare -t still asks for the output.
    given = true;
    // Resetting on a bare option makes the last occurrence win: "-tx.tex -t" drops x.tex and falls
    // back to the default name.
    if (value)
        file = value;
    else
        file.reset();
}

// The empty argName of options without an argument; HelpText never prints it for Arg::None.
constexpr std::string_view kNone;

// The dithering choices, as --dither names them.
struct DitherName {
    std::string_view name;
    Dither dither;
};
// Looked up with the lowered value; the invalid-dithering message lists these names through Names.
constexpr std::array<DitherName, 4> kDitherNames{{
    {"none", Dither::None},
    {"fs", Dither::FloydSteinberg},
    {"atkinson", Dither::Atkinson},
    {"ordered", Dither::Ordered},
}};

// The presets: each sets the format, bit order, pages and style for the
// library that reads the bytes (and OpenGL the row order and the header).
// An option given beside a preset overrides it.
struct Preset {
    // Compared with Options::preset, which the --preset row sets to this very string after
    // lowering the input.
    std::string_view name;
    // Every setting below is applied by Settle only when the option of the same long name was not
    // given, whatever the order of the words.
    PixelFormat format;
    BitOrder bitOrder;
    bool pages;
    CodeStyle style;
    bool flip;
    // A preset that leaves this false does not clear an -H given beside it: Settle skips this
    // field when "header" was given.
    bool header;
    // Its second line starts with 16 spaces, the width HelpText pads the preset's name to, so both
    // lines line up.
    std::string_view call; // how the library draws the array, for --help
};
// Listed in this order by --help=all and by the invalid-preset message; the names are all
// lowercase, since they are compared with lowered input.
constexpr std::array<Preset, 4> kPresets{{
    {"adafruit-gfx", PixelFormat::L1, BitOrder::Msb, false, CodeStyle::Array, false, false,
     "l1 rows, msb first: display.drawBitmap(x, y, NAME, NAME_WIDTH,\n"
     "                NAME_HEIGHT, color)"},
    {"xbm", PixelFormat::L1, BitOrder::Lsb, false, CodeStyle::Array, false, false,
     "l1 rows, lsb first: display.drawXBitmap(x, y, NAME, NAME_WIDTH,\n"
     "                NAME_HEIGHT, color); u8g2.drawXBM(x, y, w, h, NAME)"},
    {"ssd1306", PixelFormat::L1, BitOrder::Lsb, true, CodeStyle::Array, false, false,
     "l1 pages, the display's memory (SSD1306, SH1106, ST7565):\n"
     "                memcpy(buffer, NAME, NAME_SIZE) for a whole screen"},
    {"opengl", PixelFormat::Rgba8888, BitOrder::Msb, false, CodeStyle::Array, true, true,
     "rgba8888, --flip, -H: glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA,\n"
     "                NAME_WIDTH, NAME_HEIGHT, 0, NAME_GL_FORMAT, NAME_GL_TYPE, NAME)"},
}};

// A whole number from `low` to `high`, or nothing.
std::optional<int> Number(std::string_view text, int low, int high) {
    // Range check inclusive at both ends: for 1 to 256, "256" gives 256 and "0" gives nothing; a
    // leading "-" is parsed, so "-3" is refused by the range, while "+3" and "3x" fail the parse
    // or end test; "08" gives 8.
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

// The table of options, in the order --help lists them within each group.
const auto kOptions = std::to_array<OptionRow>({
    {'o', "output", Arg::Required, "FILE", Group::Output,
     "the output file (\"-\": standard output); default NAME.c",
     [](Options& o, const char* v) {
         // Not null, since the option is Arg::Required; an empty FILE ("--output=") is refused
         // later by Conflicts.
         o.output = v;
         return std::string();
     }},
    {'H', "header", Arg::Optional, "FILE", Group::Output,
     "also a header with NAME_WIDTH, _HEIGHT, _SIZE...",
     [](Options& o, const char* v) {
         // Without FILE the header file's name is made later by PlanJobs from the C file's name.
         OptionalFile(o.header, o.headerFile, v);
         return std::string();
     }},
    {'t', "tex", Arg::Optional, "FILE", Group::Output,
     "also the raw pixel bytes (default NAME.tex)",
     [](Options& o, const char* v) {
         // Without FILE the texture file is named later by PlanJobs as NAME.tex, in --output-dir
         // when given.
         OptionalFile(o.texture, o.texFile, v);
         return std::string();
     }},
    {'n', "name", Arg::Required, "NAME", Group::Output,
     "the array name; default: the picture's file name",
     [](Options& o, const char* v) {
         // Checked as an identifier in Conflicts, after every option has been read.
         o.name = v;
         return std::string();
     }},
    {'s', "style", Arg::Required, "STYLE", Group::Output,
     "array, string, words, window, object, asm, lvgl, lvgl8",
     [](Options& o, const char* v) {
         // The name is matched after lowering, and the error quotes the value as typed.
         const std::string name = Lower(v);
         for (const StyleInfo& row : kStyles)
             if (row.name == name) {
                 o.style = row.style;
                 return std::string();
             }
         return std::string("invalid style '") + v + "'; the styles are " +
                Names(kStyles, [](const StyleInfo& s) { return s.name; });
     }},
    {0, "target", Arg::Required, "MACHINE", Group::Output,
     "object style: x86_64, aarch64, arm, ... (below)",
     [](Options& o, const char* v) {
         // ElfTargetNamed gives nothing for an unknown name; the error then stops the parse, so
         // the empty target is never used.
         o.target = ElfTargetNamed(Lower(v));
         if (!o.target)
             return std::string("invalid target '") + v + "'; the targets are " +
                    Names(kElfTargets, [](const ElfTargetInfo& t) { return t.name; });
         return std::string();
     }},
    {0, "static", Arg::None, kNone, Group::Output, "make the array static",
     [](Options& o, const char*) {
         // Conflicts refuses it for the window, object, asm and both LVGL styles.
         o.isStatic = true;
         return std::string();
     }},
    {0, "align", Arg::Required, "N", Group::Output, "align the array to N bytes (2^k, <= 4096)",
     [](Options& o, const char* v) {
         // Alignment returns 0 for any bad text, which becomes this usage error.
         o.align = Alignment(v);
         if (o.align == 0)
             return std::string("invalid alignment '") + v + "'; it is a power of two from 1 to " +
                    std::to_string(kMaxAlign);
         return std::string();
     }},
    {0, "attribute", Arg::Required, "TEXT", Group::Output,
     "put TEXT into the declaration (PROGMEM, ...)",
     [](Options& o, const char* v) {
         // Stored before the check; when the check fails the parse ends with this error, so the
         // stored text is never used.
         o.attribute = v;
         if (o.attribute.find_first_of("\n\r") != std::string::npos)
             return std::string("invalid attribute: it holds a line end");
         return std::string();
     }},
    {0, "bin", Arg::Optional, "FILE", Group::Output,
     "lvgl: also LVGL 9's binary image (default NAME.bin)",
     [](Options& o, const char* v) {
         // Conflicts and LvglConflicts later require an LVGL 9 style and refuse an empty FILE
         // ("--bin=").
         OptionalFile(o.bin, o.binFile, v);
         return std::string();
     }},
    {0, "compress", Arg::Required, "METHOD", Group::Output,
     "lvgl: the image data compressed, rle or lz4",
     [](Options& o, const char* v) {
         // Matched after lowering; a non-LVGL style with a method other than none is refused by
         // LvglConflicts.
         const std::string name = Lower(v);
         for (const CompressionName& row : kCompressionNames)
             if (row.name == name) {
                 o.compression = row.method;
                 return std::string();
             }
         return std::string("invalid compression '") + v + "'; it is rle, lz4 or none";
     }},
    {'F', "format", Arg::Required, "FORMAT", Group::Layout,
     "rgb888 (default; lvgl: rgb565), rgba8888, l8, ...",
     [](Options& o, const char* v) {
         // FormatNamed gives nothing for an unknown name, and the error lists every format of
         // kFormats.
         if (const auto format = FormatNamed(Lower(v))) {
             o.layout.format = *format;
             return std::string();
         }
         return std::string("invalid format '") + v + "'; the formats are " +
                Names(kFormats, [](const FormatInfo& f) { return f.name; });
     }},
    {0, "byte-order", Arg::Required, "ORDER", Group::Layout,
     "16-bit words stored little (default) or big",
     [](Options& o, const char* v) {
         // Only the two words are accepted, in any letter case.
         const std::string order = Lower(v);
         if (order != "little" && order != "big")
             return std::string("invalid byte order '") + v + "'; it is 'little' or 'big'";
         o.layout.byteOrder = order == "big" ? ByteOrder::Big : ByteOrder::Little;
         // Recorded apart from the value because the words style refuses any explicit
         // --byte-order, even "little", which equals the default and so could not be told from it
         // otherwise.
         o.byteOrderGiven = true;
         return std::string();
     }},
    {0, "flip", Arg::None, kNone, Group::Layout, "rows from the bottom, as OpenGL reads them",
     [](Options& o, const char*) {
         // Only ever set: a preset's flip applies only when --flip was not given.
         o.layout.flip = true;
         return std::string();
     }},
    {0, "bit-order", Arg::Required, "ORDER", Group::Layout,
     "sub-byte pixels from a byte's msb (default) or lsb",
     [](Options& o, const char* v) {
         // Only "msb" and "lsb" are accepted, in any letter case.
         const std::string order = Lower(v);
         if (order != "msb" && order != "lsb")
             return std::string("invalid bit order '") + v + "'; it is 'msb' or 'lsb'";
         o.layout.bitOrder = order == "lsb" ? BitOrder::Lsb : BitOrder::Msb;
         return std::string();
     }},
    {0, "pages", Arg::None, kNone, Group::Layout,
     "1-bit: a byte is 8 rows of a column, top in bit 0",
     [](Options& o, const char*) {
         // Settle switches the bit order to lsb for pages unless --bit-order was given.
         o.layout.pages = true;
         return std::string();
     }},
    {0, "row-align", Arg::Required, "N", Group::Layout,
     "pad each row with 0 bytes to a multiple of N (1-256)",
     [](Options& o, const char* v) {
         // From 1 to 256 inclusive; the words style adds its own test against the word size in
         // Conflicts.
         const std::optional<int> n = Number(v, 1, 256);
         if (!n)
             return std::string("invalid row alignment '") + v + "'; it is 1 to 256";
         o.layout.rowAlign = *n;
         return std::string();
     }},
    {0, "palette", Arg::Required, "FORMAT", Group::Layout,
     "i1-i8: the palette's format (default bgra8888)",
     [](Options& o, const char* v) {
         // Refused both for an unknown name and for a known format that PaletteFormat does not
         // accept.
         const auto format = FormatNamed(Lower(v));
         if (!format || !PaletteFormat(*format))
             return std::string("invalid palette format '") + v +
                    "'; it is a 16 or 32-bit colour format or rgb888";
         o.layout.paletteFormat = *format;
         return std::string();
     }},
    {0, "preset", Arg::Required, "NAME", Group::Layout,
     "adafruit-gfx, xbm, ssd1306, opengl",
     [](Options& o, const char* v) {
         // Only the preset's name is stored here; Settle applies its settings after every option
         // is read, so an option given before or after --preset both override it.
         const std::string name = Lower(v);
         for (const Preset& preset : kPresets)
             if (preset.name == name) {
                 o.preset = preset.name;
                 return std::string();
             }
         return std::string("invalid preset '") + v + "'; the presets are " +
                Names(kPresets, [](const Preset& p) { return p.name; });
     }},
    {0, "dither", Arg::Required, "HOW", Group::Colours, "none (default), fs, atkinson, ordered",
     [](Options& o, const char* v) {
         // Matched after lowering against kDitherNames.
         const std::string name = Lower(v);
         for (const DitherName& row : kDitherNames)
             if (row.name == name) {
                 o.dither = row.dither;
                 return std::string();
             }
         return std::string("invalid dithering '") + v + "'; it is " +
                Names(kDitherNames, [](const DitherName& d) { return d.name; });
     }},
    {0, "threshold", Arg::Required, "N", Group::Colours,
     "undithered 1-bit: set for values >= N (default 128)",
     [](Options& o, const char* v) {
         // From 0 to 255 inclusive.
         const std::optional<int> n = Number(v, 0, 255);
         if (!n)
             return std::string("invalid threshold '") + v + "'; it is 0 to 255";
         o.threshold = *n;
         return std::string();
     }},
    {0, "invert", Arg::None, kNone, Group::Colours, "swap light and dark (set bit = dark)",
     [](Options& o, const char*) {
         o.invert = true;
         return std::string();
     }},
    {0, "background", Arg::Required, "RRGGBB", Group::Colours,
     "formats without alpha: compose over this colour",
     [](Options& o, const char* v) {
         // Parsed as hex without a prefix, so "#ff8000" and "0xff8000" fail at their first byte;
         // the size test refuses "fff" even though it parses; digits may be either case.
         const std::string_view text(v);
         std::uint32_t colour = 0;
         const auto [end, error] =
             std::from_chars(text.data(), text.data() + text.size(), colour, 16);
         if (text.size() != 6 || error != std::errc() || end != text.data() + text.size())
             return std::string("invalid background '") + v + "'; it is RRGGBB in hex";
         // The value is 0xRRGGBB in the low 24 bits: "ff8000" gives 0xFF8000.
         o.background = colour;
         return std::string();
     }},
    {0, "preview", Arg::Required, "FILE", Group::Output,
     "also a PNG of the written bytes, and their error",
     [](Options& o, const char* v) {
         // An empty FILE is refused later by Conflicts.
         o.preview = v;
         return std::string();
     }},
    {0, "premultiply", Arg::None, kNone, Group::Layout,
     "lvgl: colours times alpha, flagged premultiplied",
     [](Options& o, const char*) {
         // A non-LVGL style with --premultiply is refused by LvglConflicts.
         o.premultiply = true;
         return std::string();
     }},
    {0, "any-size", Arg::None, kNone, Group::Input,
     "lift the size rules: any side from 1 to 16384",
     [](Options& o, const char*) {
         // ConvertInto then skips the texture size rules and takes sides up to kLargestAnySide.
         o.anySize = true;
         return std::string();
     }},
    {0, "rotate", Arg::Required, "DEG", Group::Input, "turn 90, 180 or 270 degrees clockwise",
     [](Options& o, const char* v) {
         // ParseTurn gives nothing for any text but the accepted angles.
         if (const auto turn = ParseTurn(v)) {
             o.shape.turn = *turn;
             return std::string();
         }
         return std::string("invalid rotation '") + v + "'; it is 90, 180 or 270 (clockwise)";
     }},
    {0, "mirror", Arg::None, kNone, Group::Input, "mirror left to right",
     [](Options& o, const char*) {
         // Within the shape stage the picture is turned, then mirrored, then resized, as the Input
         // group's title says.
         o.shape.mirror = true;
         return std::string();
     }},
    {0, "resize", Arg::Required, "WxH", Group::Input,
     "fit inside W x H keeping the aspect ratio; WxH! exactly",
     [](Options& o, const char* v) {
         // ParseResizeBox gives nothing for a malformed box or a side out of range.
         if (const auto box = ParseResizeBox(v)) {
             o.shape.resize = *box;
             return std::string();
         }
         return std::string("invalid size '") + v + "'; it is WxH or WxH!, sides from 1 to " +
                std::to_string(kLargestBoxSide);
     }},
    {'d', "output-dir", Arg::Required, "DIR", Group::Files,
     "write every output into DIR, under its default name",
     [](Options& o, const char* v) {
         // Conflicts checks that it names an existing folder and that no option names an output
         // file beside it.
         o.outputDir = v;
         return std::string();
     }},
    {'f', "force", Arg::None, kNone, Group::Files, "replace existing output files",
     [](Options& o, const char*) {
         // Also lets SaveFile replace an existing output, and Blocked let the conversion start
         // over one.
         o.force = true;
         return std::string();
     }},
    {'q', "quiet", Arg::None, kNone, Group::Files, "do not print warnings",
     [](Options& o, const char*) {
         o.quiet = true;
         return std::string();
     }},
    {0, "strict", Arg::None, kNone, Group::Files, "fail a picture on any warning",
     [](Options& o, const char*) {
         // ConvertInto tests strict before quiet, so with both a warning still fails the picture
         // and is printed.
         o.strict = true;
         return std::string();
     }},
    {'h', "help", Arg::Optional, "all", Group::Info, "display this help (all: every option)",
     [](Options& o, const char* v) {
         // Also set for an argument other than "all", but the error ends the parse; the argument
         // must be attached ("-hall", "--help=all"), since -h takes an optional one.
         o.help = true;
         o.helpAll = v != nullptr && Lower(v) == "all";
         if (v != nullptr && !o.helpAll)
             return std::string("invalid help '") + v + "'; it is --help or --help=all";
         return std::string();
     }},
    {'V', "version", Arg::None, kNone, Group::Info, "output version information and exit",
     [](Options& o, const char*) {
         // ParseCommandLine tests help first, so "--help --version" prints the help.
         o.version = true;
         return std::string();
     }},
});

// Options without a letter get getopt codes from here on, by table row.
constexpr int kLongOnlyBase = 256;

// Letters are below 256, so the long-only codes never meet a letter, nor the '?' and ':' getopt
// returns on errors; "target", row 5, gets 261.
int Code(const OptionRow& row, std::size_t index) {
    return row.letter ? row.letter : kLongOnlyBase + int(index);
}

// Walks the table until a code matches; '?' and ':' match no row and give null, which
// ParseCommandLine turns into a usage error.
const OptionRow* RowOf(int code) {
    for (std::size_t i = 0; i < kOptions.size(); ++i)
        if (Code(kOptions[i], i) == code)
            return &kOptions[i];
    return nullptr;
}

// getopt_long's two tables, made from kOptions once.
struct GetoptTables {
    std::string shortOptions = ":"; // leading ':' reports a missing argument as ':'
    // One entry per row, then the all-zero entry getopt_long needs at its end.
    std::vector<option> longOptions;

    // Built from kOptions: the first three rows give ":o:H::t::", since -o needs an argument and
    // -H and -t take an optional one.
    GetoptTables() {
        for (std::size_t i = 0; i < kOptions.size(); ++i) {
            const OptionRow& row = kOptions[i];
            const int has = row.arg == Arg::None       ? no_argument
                            : row.arg == Arg::Required ? required_argument
                                                       : optional_argument;
            if (row.letter) {
                shortOptions += row.letter;
                if (row.arg != Arg::None)
                    shortOptions += row.arg == Arg::Required ? ":" : "::";
            }
            // Long-only rows reach getopt only through this table, with their code from Code as
            // the value it returns.
            longOptions.push_back({row.name.data(), has, nullptr, Code(row, i)});
        }
        // getopt_long stops reading the table at this all-zero entry.
        longOptions.push_back({nullptr, 0, nullptr, 0});
    }
};

// A usage error carries only its message; the options read so far are dropped.
Command Usage(std::string message) {
    Command command;
    command.kind = Command::UsageError;
    command.error = std::move(message);
    return command;
}

// The word getopt_long has just finished with.
std::string Word(char** argv) {
    // The last word getopt_long consumed; for the errors this is used on, that is the option's own
    // word.
    return argv[optind - 1];
}

// Whether the option just refused was a long one: the call moved past a word
// that starts with "--". A refused letter in the middle of a cluster ("-xf")
// does not move optind.
bool LongWord(char** argv, int previous) {
    // A refused letter that ends its cluster does move optind, but its word starts with a single
    // '-', which the "--" test tells apart.
    return optind > previous && Word(argv).starts_with("--");
}

// The outputs Quorvin writes, by extension, with the option that names each.
struct OutputKind {
    std::string_view ext;
    std::string_view option;
    std::string_view what;
};
// Each extension appears once, so the first match is the only one.
constexpr OutputKind kOutputKinds[] = {{".tex", "--tex=", "texture"},
                                       {".c", "--output=", "C file"},
                                       {".h", "--header=", "header"},
                                       {".bin", "--bin=", "binary image"}};

// The output whose extension `picture` has, if any: a word meant as an
// output that landed among the pictures ("-t x.tex" for "-tx.tex").
const OutputKind* OutputNamed(const std::string& picture) {
    // Because -t's FILE is optional, "-t x.tex" leaves x.tex among the operands; Conflicts then
    // names the option spelling that was meant: "write --tex=x.tex".
    const std::string_view ext = ExtractFileExt(picture, PathStyle::Posix());
    for (const OutputKind& kind : kOutputKinds)
        if (kind.ext == ext)
            return &kind;
    return nullptr;
}

// Whether writing to `path` writes where standard output does: /dev/stdout
// and its like, or the file or pipe that standard output goes to. A device
// named directly (/dev/null) is only the same device.
bool IsStandardOutput(const std::string& path) {
    // A path that does not exist, or any failed stat, counts as not standard output.
    struct stat file {};
    struct stat out {};
    struct stat name {};
    // Same device and inode as standard output; for a character device this holds only when the
    // path is a symbolic link, so naming /dev/null while standard output is /dev/null is not a
    // clash.
    return ::stat(path.c_str(), &file) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 &&
           file.st_dev == out.st_dev && file.st_ino == out.st_ino &&
           (!S_ISCHR(file.st_mode) || (::lstat(path.c_str(), &name) == 0 && S_ISLNK(name.st_mode)));
}

// Whether the option of this long name was given.
bool Given(const Options& options, std::string_view name) {
    // Options::given holds every long name applied, in order, once per occurrence.
    return std::find(options.given.begin(), options.given.end(), name) != options.given.end();
}

// What follows from the options together: a preset's settings where no
// option of its own says otherwise, and pages with the top row in bit 0
// unless --bit-order says otherwise.
void Settle(Options& options) {
    // A preset name of "" matches no row; each row's name differs, so at most one preset applies.
    for (const Preset* preset = kPresets.data(); preset != kPresets.data() + kPresets.size();
         ++preset) {
        if (preset->name != options.preset)
            continue;
        if (!Given(options, "format"))
            options.layout.format = preset->format;
        if (!Given(options, "bit-order"))
            options.layout.bitOrder = preset->bitOrder;
        if (!Given(options, "pages"))
            options.layout.pages = preset->pages;
        if (!Given(options, "style"))
            options.style = preset->style;
        if (!Given(options, "flip"))
            options.layout.flip = preset->flip;
        if (!Given(options, "header"))
            options.header = preset->header;
    }
    // Applies after the preset too: --preset=adafruit-gfx --pages ends with lsb, the preset's msb
    // giving way, unless --bit-order was given.
    if (options.layout.pages && !Given(options, "bit-order"))
        options.layout.bitOrder = BitOrder::Lsb;
}

// The LVGL styles' checks: what LVGL cannot read is refused with the nearest
// format or setting it can; the LVGL options need an LVGL style.
std::string LvglConflicts(const Options& options) {
    // "--bin=" gives an empty FILE, which is refused before any style test.
    if (options.binFile && options.binFile->empty())
        return "option '--bin' needs a file name";
    // Outside the LVGL styles the first given of --premultiply, --compress and --bin is reported.
    if (!IsLvgl(options.style)) {
        for (const auto& [given, option] :
             {std::pair{options.premultiply, "--premultiply"},
              std::pair{options.compression != LvglCompression::None, "--compress"},
              std::pair{options.bin, "--bin"}})
            if (given)
                return std::string("option '") + option + "' needs --style=lvgl";
        return {};
    }
    // The style's name as the user types it, for the messages below.
    const std::string style(options.style == CodeStyle::Lvgl ? "lvgl" : "lvgl8");
    for (const auto& [given, option, instead] :
         {std::tuple{options.isStatic, "--static", "the descriptor is what LVGL declares"},
          std::tuple{options.align != 0, "--align", "LVGL aligns with LV_ATTRIBUTE_MEM_ALIGN"},
          std::tuple{!options.attribute.empty(), "--attribute",
                     "LVGL places data with LV_ATTRIBUTE_LARGE_CONST"}})
        if (given)
            return std::string("option '") + option + "' does not go with style '" + style +
                   "': " + instead;
    // --style=lvgl is LVGL 9 and --style=lvgl8 is LVGL 8.
    const LvglVersion version =
        options.style == CodeStyle::Lvgl ? LvglVersion::V9 : LvglVersion::V8;
    if (options.bin && version == LvglVersion::V8)
        return "option '--bin' writes LVGL 9's image file: use --style=lvgl";
    // LvglProblem's text is empty when LVGL can read the layout with the given premultiplying and
    // compression.
    return LvglProblem(options.layout, version, options.premultiply, options.compression);
}

// The checks that need every option: empty file names, options that take a
// single picture, styles that do not take an option, standard output once.
std::string Conflicts(const Options& options) {
    // Checks run in this order and the first failure is returned, so a picture that looks like an
    // output is reported before anything else.
    for (const std::string& picture : options.pictures)
        if (const OutputKind* output = OutputNamed(picture))
            return picture + ": not a picture; to name the " + std::string(output->what) +
                   " write " + std::string(output->option) + picture;
    if (options.output && options.output->empty())
        return "option '--output' needs a file name";
    if (options.texFile && options.texFile->empty())
        return "option '--tex' needs a file name";
    if (options.headerFile && options.headerFile->empty())
        return "option '--header' needs a file name";
    if (options.outputDir && options.outputDir->empty())
        return "option '--output-dir' needs a folder name";
    // A folder named as an output file ("out/") is what --output-dir is for.
    for (const auto& [file, option] :
         {std::pair{&options.output, "--output"}, std::pair{&options.texFile, "--tex"},
          std::pair{&options.headerFile, "--header"}}) {
        // Only a trailing '/' is tested here; whether the path is a folder on disk is not checked.
        if (*file && (*file)->ends_with('/'))
            return std::string("option '") + option + "': " + **file +
                   " is a folder; --output-dir=" + **file + " writes every output into it";
    }
    if (options.name) {
        if (const std::string problem = IdentifierProblem(*options.name); !problem.empty())
            return "invalid array name '" + *options.name + "': it " + problem;
    }
    // The window style takes none of --static, --align and --attribute.
    if (options.style == CodeStyle::Window) {
        for (const auto& [given, option] :
             {std::pair{options.isStatic, "--static"}, std::pair{options.align != 0, "--align"},
              std::pair{!options.attribute.empty(), "--attribute"}})
            if (given)
                return std::string("option '") + option + "' needs another style than window";
    }
    const std::string styleName(StyleOf(options.style).name);
    if (options.style == CodeStyle::Object || options.style == CodeStyle::Asm) {
        for (const auto& [given, option] : {std::pair{options.isStatic, "--static"},
                                            std::pair{!options.attribute.empty(), "--attribute"}})
            if (given)
                return std::string("option '") + option + "' does not go with style '" + styleName +
                       "': the linker places the array";
    }
    // --target is only read by the object style, whose default comes from LinkerDefaults.
    if (options.target && options.style != CodeStyle::Object)
        return "option '--target' needs style 'object'";
    // Compares the optional with "-": false when no texture file was named.
    if (options.style == CodeStyle::Asm && options.texFile == "-")
        return "style 'asm' needs the texture in a file, which the assembler file reads";
    if (options.style == CodeStyle::Words) {
        // The words style writes one 16 or 32-bit word per pixel, so 1, 3 and sub-byte pixel sizes
        // are refused.
        if (const int bytes = options.layout.BytesPerPixel(); bytes != 2 && bytes != 4)
            return "style 'words' takes a 16 or 32-bit format, not '" +
                   std::string(Info(options.layout.format).name) + "'";
        if (options.byteOrderGiven)
            return "option '--byte-order' does not go with style 'words': the compiler stores "
                   "the words";
        // The row alignment and the word size must divide one another: 4-byte words with
        // --row-align=2 pass (4 % 2 is 0), 2-byte words with --row-align=3 fail (3 % 2 is 1 and 2
        // % 3 is 2).
        if (const int bytes = options.layout.BytesPerPixel(), align = options.layout.rowAlign;
            align % bytes != 0 && bytes % align != 0)
            return "style 'words' takes a row alignment that is a multiple of its words' bytes";
    }
    // The encoder's own test on the layout, dithering, threshold, inversion and background; null
    // when it takes them.
    if (const char* problem = RequestProblem(EncodeRequestOf(options)))
        return std::string("options: ") + problem;
    if (std::string error = LvglConflicts(options); !error.empty())
        return error;
    // These options each name one output or array, which several pictures cannot share.
    if (options.pictures.size() > 1) {
        for (const auto& [given, option] :
             {std::pair{options.output.has_value(), "--output"},
              std::pair{options.name.has_value(), "--name"},
              std::pair{options.texFile.has_value(), "--tex=FILE"},
              std::pair{options.headerFile.has_value(), "--header=FILE"},
              std::pair{options.preview.has_value(), "--preview"},
              std::pair{options.binFile.has_value(), "--bin=FILE"}})
            if (given)
                return std::string("option '") + option + "' takes a single picture";
    }
    // With --output-dir the outputs take their default names inside it, so explicit output names
    // are refused.
    if (options.outputDir) {
        for (const auto& [given, option] :
             {std::pair{options.output.has_value(), "--output"},
              std::pair{options.texFile.has_value(), "--tex=FILE"},
              std::pair{options.headerFile.has_value(), "--header=FILE"},
              std::pair{options.binFile.has_value(), "--bin=FILE"}})
            if (given)
                return std::string("option '--output-dir' names the outputs itself; drop '") +
                       option + "'";
        struct stat st {};
        // The second stat only picks the message: a missing path gets the hint to make it, an
        // existing non-folder does not.
        if (::stat(options.outputDir->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return "option '--output-dir': " + *options.outputDir + " is not a folder" +
                   (::stat(options.outputDir->c_str(), &st) != 0
                        ? std::string(" (it does not exist; make it first)")
                        : std::string());
    }
    if (options.preview && options.preview->empty())
        return "option '--preview' needs a file name";
    // Without FILE the header is named after the C file, and "-" gives no name to derive from.
    if (options.header && !options.headerFile && options.output == "-")
        return "option '--header' needs a file name when the C text goes to standard output";
    // True for "-" and for a path that IsStandardOutput finds to be where standard output goes;
    // false when unset.
    const auto toStdout = [](const std::optional<std::string>& file) {
        return file == "-" || (file && IsStandardOutput(*file));
    };
    // Each test pairs one output with those before it, so any two of the C text, texture, header
    // and binary image both going to standard output are caught.
    if (options.texture && toStdout(options.output) && toStdout(options.texFile))
        return "only one of '--output' and '--tex' can write to standard output";
    if (options.header && toStdout(options.headerFile) &&
        (toStdout(options.output) || (options.texture && toStdout(options.texFile))))
        return "only one of '--output', '--tex' and '--header' can write to standard output";
    if (options.bin && toStdout(options.binFile) &&
        (toStdout(options.output) || (options.texture && toStdout(options.texFile)) ||
         (options.header && toStdout(options.headerFile))))
        return "only one of '--output', '--tex', '--header' and '--bin' can write to standard "
               "output";
    return {};
}

// The object and assembler styles' defaults: this machine as the target, an
// alignment of 16, and for the assembler file the texture it reads.
std::string LinkerDefaults(Options& options) {
    // Runs after Conflicts, so the checks there see --align only when given, never the default of
    // 16 set here.
    if (options.style != CodeStyle::Object && options.style != CodeStyle::Asm)
        return {};
    if (!options.align)
        options.align = 16;
    // The assembler file reads the texture from its file, so this style always writes one.
    if (options.style == CodeStyle::Asm)
        options.texture = true;
    if (options.style == CodeStyle::Object && !options.target) {
        // HostElfTarget gives nothing on a machine not in kElfTargets; the object style then needs
        // --target.
        options.target = HostElfTarget();
        if (!options.target)
            return "style 'object' needs --target here: this machine is none of " +
                   Names(kElfTargets, [](const ElfTargetInfo& t) { return t.name; });
    }
    return {};
}

} // namespace

// A style missing from kStyles gets the first row's information.
const StyleInfo& StyleOf(CodeStyle style) {
    for (const StyleInfo& info : kStyles)
        if (info.style == style)
            return info;
    return kStyles[0];
}

Command ParseCommandLine(int argc, char** argv) {
    // Built from kOptions on the first call and reused by later ones.
    static const GetoptTables tables;
    Command command;
    Options& options = command.options;
    opterr = 0; // messages are ours, under our own program name
    optind = 0; // 0, not 1: a full reinitialisation of GNU getopt
    for (;;) {
        // The word index before the call; GNU getopt starts at 1 after reinitialising with optind
        // 0, so 0 is read as 1.
        const int previous = optind == 0 ? 1 : optind;
        const int c = getopt_long(argc, argv, tables.shortOptions.c_str(),
                                  tables.longOptions.data(), nullptr);
        if (c == -1)
            break;
        // optarg is null for options without an argument and for an optional one left unattached.
        if (const OptionRow* row = RowOf(c)) {
            if (std::string error = row->apply(options, optarg); !error.empty())
                return Usage(std::move(error));
            // Recorded only after apply succeeds, for Settle and the other tests that ask which
            // options were given.
            options.given.push_back(row->name);
            continue;
        }
        // The leading ':' of the short-option string makes getopt return ':' instead of '?' when
        // an argument is missing.
        if (c == ':')
            return Usage(LongWord(argv, previous)
                             ? "option '" + Word(argv) + "' requires an argument"
                             : "option requires an argument -- '" + std::string(1, char(optopt)) +
                                   "'");
        // An unknown long option leaves optopt at 0; a long option given
        // an argument it does not take sets optopt to its code.
        if (!LongWord(argv, previous))
            return Usage("invalid option -- '" + std::string(1, char(optopt)) + "'");
        // The word is cut at '=' so "--flip=x" is reported as "--flip".
        if (optopt != 0)
            return Usage("option '" + Word(argv).substr(0, Word(argv).find('=')) +
                         "' doesn't allow an argument");
        // Only an unknown long option is left, and its whole word is quoted.
        return Usage("unrecognized option '" + Word(argv) + "'");
    }
    // Tested before the operands, so --help and --version need no picture.
    if (options.help) {
        command.kind = Command::Help;
        return command;
    }
    if (options.version) {
        command.kind = Command::Version;
        return command;
    }
    // GNU getopt moves the operands after the options, so words from optind on are the pictures
    // wherever they stood.
    for (int i = optind; i < argc; ++i)
        options.pictures.emplace_back(argv[i]);
    if (options.pictures.empty())
        return Usage("missing picture operand");
    // Settle runs before the LVGL default so a preset's format is kept.
    Settle(options);
    // A preset counts as choosing the format, even though the format's own name was not given.
    if (IsLvgl(options.style) && !Given(options, "format") && options.preset.empty())
        options.layout.format = PixelFormat::Rgb565; // what LVGL draws fastest
    // Conflicts sees the options as given; LinkerDefaults fills in alignment, texture and target
    // only after it.
    if (std::string error = Conflicts(options); !error.empty())
        return Usage(std::move(error));
    if (std::string error = LinkerDefaults(options); !error.empty())
        return Usage(std::move(error));
    return command;
}

std::string HelpText(bool all) {
    std::string text = std::string("Usage: ") + kProgram + " [OPTION]... PICTURE...\n" +
                       "Convert pictures (PNG, JPEG, GIF, WebP, BMP, TGA, PNM) into C arrays,\n" +
                       "headers and raw pixel files for displays and OpenGL.\n";
    // With all every row is shown; otherwise only rows named in kCommonOptions.
    const auto shown = [all](const OptionRow& row) {
        return all || std::find(kCommonOptions.begin(), kCommonOptions.end(), row.name) !=
                          kCommonOptions.end();
    };
    // Groups are walked in enum order and rows in table order within each; a group with no shown
    // row gets no title.
    for (std::size_t g = 0; g < kGroupTitles.size(); ++g) {
        bool titled = false;
        for (const OptionRow& row : kOptions) {
            if (std::size_t(row.group) != g || !shown(row))
                continue;
            if (!titled)
                text.append("\n").append(kGroupTitles[g]).append("\n");
            titled = true;
            // Long-only rows start with six spaces, so their "--" lines up with "  -o, --".
            std::string left("      --");
            if (row.letter)
                left.assign("  -").append(1, row.letter).append(", --");
            left += row.name;
            if (row.arg == Arg::Required)
                left.append("=").append(row.argName);
            else if (row.arg == Arg::Optional)
                left.append("[=").append(row.argName).append("]");
            // Pads the left column to 25 bytes, always leaving at least one space: "  -o,
            // --output=FILE" (19) gets 6 spaces, "      --background=RRGGBB" (25) gets one.
            left.resize(std::max<std::size_t>(left.size() + 1, 25), ' ');
            text.append(left).append(row.help).append("\n");
        }
    }
    if (all) {
        // The formats, wrapped within 80 columns.
        text.append("\nFormats:");
        // Starts at 8, the width of "Formats:" already on the line.
        std::size_t column = 8;
        for (std::size_t i = 0; i < kFormats.size(); ++i) {
            const std::string_view name = kFormats[i].name;
            // Each name takes its length plus 2, the space before it and the comma or period
            // after; a name that would pass column 79 starts a new line at column 0.
            if (column + name.size() + 2 > 79) {
                text.push_back('\n');
                column = 0;
            }
            text.push_back(' ');
            text.append(name);
            text.push_back(i + 1 < kFormats.size() ? ',' : '.');
            column += name.size() + 2;
        }
        text.push_back('\n');
        text += "\nPresets (--preset=NAME; an option given beside it overrides it):\n";
        for (const Preset& preset : kPresets) {
            std::string left = "  " + std::string(preset.name);
            // Padded to 16 bytes, the indent of the second line of each preset's call text.
            left.resize(16, ' ');
            text.append(left).append(preset.call).append("\n");
        }
        // Printed with --help=all only, after the formats and presets.
        text += R"(
Targets (--target, style object): x86_64, i386, aarch64, arm (EABI 5, any
float ABI), riscv64 (double-float ABI), riscv32 (soft-float); bare metal,
without the stack note: arm-none-eabi, riscv32-none-elf. Default: this
machine. Style asm suits any other target.
)";
    }
    text += R"(
Examples:
  quorvin-cli -F rgb565 -s words -H logo.png  TFT (SPI): RGB565 words, a header
  quorvin-cli --preset=ssd1306 icon.png       OLED bitmap in the panel's pages
  quorvin-cli --preset=opengl wood.jpg        OpenGL texture and its header
  quorvin-cli -d out -H *.png                 every picture into the folder out

Exit status: 0 when every picture was converted, 1 when any failed (the others
are still converted), 2 for a usage error.
)";
    // The short help points to --help=all and the manual page; the full help points to the manual
    // page only.
    text += all ? "See quorvin-cli(1) for the details.\n"
                : "Every option: quorvin-cli --help=all. Details: man quorvin-cli.\n";
    return text;
}

// Copies the encoding options alone; Conflicts passes it to RequestProblem before any picture is
// converted, so a layout the encoder refuses is a usage error.
EncodeRequest EncodeRequestOf(const Options& options) {
    EncodeRequest request;
    request.layout = options.layout;
    request.dither = options.dither;
    request.threshold = options.threshold;
    request.invert = options.invert;
    request.background = options.background;
    return request;
}

// The program's name with its caption in brackets, then the credit text, each line ending in a
// newline.
std::string VersionText() {
    return std::string(kProgram) + " (" + std::string(kProgramCaption) + ")\n" +
           std::string(kCreditText) + "\n";
}

} // namespace quorvin::cli
