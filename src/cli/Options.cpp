#include "cli/Options.h"

#include "codegen/CArrayGenerator.h"
#include "codegen/Identifier.h"
#include "intake/PathNames.h"

#include <charconv>

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvin::cli {
namespace {

// Options without a letter of their own.
enum LongOnly : int { kStrict = 256, kByteOrder, kFlip, kStatic, kAlign, kTarget };

// leading ':' reports a missing argument as ':'
constexpr char kShortOptions[] = ":o:n:t::fqhVF:s:H::";

constexpr option kLongOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"name", required_argument, nullptr, 'n'},
    {"tex", optional_argument, nullptr, 't'},
    {"force", no_argument, nullptr, 'f'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"strict", no_argument, nullptr, kStrict},
    {"format", required_argument, nullptr, 'F'},
    {"style", required_argument, nullptr, 's'},
    {"header", optional_argument, nullptr, 'H'},
    {"byte-order", required_argument, nullptr, kByteOrder},
    {"flip", no_argument, nullptr, kFlip},
    {"static", no_argument, nullptr, kStatic},
    {"align", required_argument, nullptr, kAlign},
    {"target", required_argument, nullptr, kTarget},
    {nullptr, 0, nullptr, 0},
};

Command Usage(std::string message) {
    Command command;
    command.kind = Command::UsageError;
    command.error = std::move(message);
    return command;
}

// The word getopt_long has just finished with.
std::string Word(char** argv) {
    return argv[optind - 1];
}

// Whether the option just refused was a long one: the call moved past a word
// that starts with "--". A refused letter in the middle of a cluster ("-xf")
// does not move optind.
bool LongWord(char** argv, int previous) {
    return optind > previous && Word(argv).starts_with("--");
}

// The names of a table's rows, for messages: "a, b, c".
template <class Table> std::string Names(const Table& table) {
    std::string names;
    for (const auto& row : table)
        names.append(names.empty() ? "" : ", ").append(row.name);
    return names;
}

const StyleInfo* StyleNamed(std::string_view name) {
    for (const StyleInfo& style : kStyles)
        if (style.name == name)
            return &style;
    return nullptr;
}

// The number of --align, or 0 when it is no power of two from 1 to kMaxAlign.
constexpr unsigned kMaxAlign = 4096;
unsigned Alignment(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0 ||
        value > kMaxAlign || (value & (value - 1)) != 0)
        return 0;
    return value;
}

// The outputs Quorvin writes, by extension, with the option that names each.
struct OutputKind {
    std::string_view ext;
    std::string_view option;
    std::string_view what;
};
constexpr OutputKind kOutputKinds[] = {
    {".tex", "--tex=", "texture"}, {".c", "--output=", "C file"}, {".h", "--header=", "header"}};

// The output whose extension `picture` has, if any: a word meant as an
// output that landed among the pictures ("-t x.tex" for "-tx.tex").
const OutputKind* OutputNamed(const std::string& picture) {
    const std::string_view ext = ExtractFileExt(picture, PathStyle::Posix());
    for (const OutputKind& kind : kOutputKinds)
        if (kind.ext == ext)
            return &kind;
    return nullptr;
}

// An output option whose FILE is optional (-t, -H): given, and its FILE when
// attached.
void OptionalFile(bool& given, std::optional<std::string>& file) {
    given = true;
    if (optarg)
        file = optarg;
    else
        file.reset();
}

// Whether writing to `path` writes where standard output does: /dev/stdout
// and its like, or the file or pipe that standard output goes to. A device
// named directly (/dev/null) is only the same device.
bool IsStandardOutput(const std::string& path) {
    struct stat file {};
    struct stat out {};
    struct stat name {};
    return ::stat(path.c_str(), &file) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 &&
           file.st_dev == out.st_dev && file.st_ino == out.st_ino &&
           (!S_ISCHR(file.st_mode) || (::lstat(path.c_str(), &name) == 0 && S_ISLNK(name.st_mode)));
}

} // namespace

const StyleInfo& StyleOf(CodeStyle style) {
    for (const StyleInfo& info : kStyles)
        if (info.style == style)
            return info;
    return kStyles[0];
}

Command ParseCommandLine(int argc, char** argv) {
    Command command;
    Options& options = command.options;
    bool help = false;
    bool version = false;
    opterr = 0; // messages are ours, under our own program name
    optind = 0; // 0, not 1: a full reinitialisation of GNU getopt
    for (;;) {
        const int previous = optind == 0 ? 1 : optind;
        const int c = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
        if (c == -1)
            break;
        switch (c) {
        case 'o':
            options.output = optarg;
            break;
        case 'n':
            options.name = optarg;
            break;
        case 't':
            OptionalFile(options.texture, options.texFile);
            break;
        case 'f':
            options.force = true;
            break;
        case 'q':
            options.quiet = true;
            break;
        case kStrict:
            options.strict = true;
            break;
        case 'h':
            help = true;
            break;
        case 'V':
            version = true;
            break;
        case 'F':
            if (const auto format = FormatNamed(optarg))
                options.layout.format = *format;
            else
                return Usage(std::string("invalid format '") + optarg + "'; the formats are " +
                             Names(kFormats));
            break;
        case kByteOrder:
            if (std::string_view(optarg) == "little")
                options.layout.byteOrder = ByteOrder::Little;
            else if (std::string_view(optarg) == "big")
                options.layout.byteOrder = ByteOrder::Big;
            else
                return Usage(std::string("invalid byte order '") + optarg +
                             "'; it is 'little' or 'big'");
            break;
        case kFlip:
            options.layout.flip = true;
            break;
        case 's':
            if (const StyleInfo* style = StyleNamed(optarg))
                options.style = style->style;
            else
                return Usage(std::string("invalid style '") + optarg + "'; the styles are " +
                             Names(kStyles));
            break;
        case kStatic:
            options.isStatic = true;
            break;
        case kAlign:
            options.align = Alignment(optarg);
            if (options.align == 0)
                return Usage(std::string("invalid alignment '") + optarg +
                             "'; it is a power of two from 1 to " + std::to_string(kMaxAlign));
            break;
        case 'H':
            OptionalFile(options.header, options.headerFile);
            break;
        case kTarget:
            options.target = ElfTargetNamed(optarg);
            if (!options.target)
                return Usage(std::string("invalid target '") + optarg + "'; the targets are " +
                             Names(kElfTargets));
            break;
        case ':':
            return Usage(LongWord(argv, previous)
                             ? "option '" + Word(argv) + "' requires an argument"
                             : "option requires an argument -- '" + std::string(1, char(optopt)) +
                                   "'");
        default:
            // An unknown long option leaves optopt at 0; a long option given
            // an argument it does not take sets optopt to its letter.
            if (!LongWord(argv, previous))
                return Usage("invalid option -- '" + std::string(1, char(optopt)) + "'");
            if (optopt != 0)
                return Usage("option '" + Word(argv).substr(0, Word(argv).find('=')) +
                             "' doesn't allow an argument");
            return Usage("unrecognized option '" + Word(argv) + "'");
        }
    }
    if (help) {
        command.kind = Command::Help;
        return command;
    }
    if (version) {
        command.kind = Command::Version;
        return command;
    }
    for (int i = optind; i < argc; ++i)
        options.pictures.emplace_back(argv[i]);

    if (options.pictures.empty())
        return Usage("missing picture operand");
    for (const std::string& picture : options.pictures)
        if (const OutputKind* output = OutputNamed(picture))
            return Usage(picture + ": not a picture; to name the " + std::string(output->what) +
                         " write " + std::string(output->option) + picture);
    if (options.output && options.output->empty())
        return Usage("option '--output' needs a file name");
    if (options.texFile && options.texFile->empty())
        return Usage("option '--tex' needs a file name");
    if (options.headerFile && options.headerFile->empty())
        return Usage("option '--header' needs a file name");
    if (options.name) {
        if (const std::string problem = IdentifierProblem(*options.name); !problem.empty())
            return Usage("invalid array name '" + *options.name + "': it " + problem);
    }
    if (options.isStatic && options.style != CodeStyle::Array && options.style != CodeStyle::String)
        return Usage("option '--static' needs --style=array or --style=string");
    if (options.style == CodeStyle::Window && options.align)
        return Usage("option '--align' needs --style=array, string, object or asm");
    if (options.target && options.style != CodeStyle::Object)
        return Usage("option '--target' needs --style=object");
    if (options.style == CodeStyle::Object && !options.target) {
        options.target = HostElfTarget();
        if (!options.target)
            return Usage("option '--target' is needed: this machine is none of " +
                         Names(kElfTargets));
    }
    if (options.style == CodeStyle::Object || options.style == CodeStyle::Asm) {
        if (!options.align)
            options.align = 16;
        if (options.style == CodeStyle::Asm) {
            options.texture = true; // the assembler file reads it
            if (options.texFile == "-")
                return Usage("option '--style=asm' needs the texture in a file: the assembler "
                             "file reads it");
        }
    }
    if (options.pictures.size() > 1) {
        if (options.output)
            return Usage("option '--output' takes a single picture");
        if (options.name)
            return Usage("option '--name' takes a single picture");
        if (options.texFile)
            return Usage("option '--tex=FILE' takes a single picture");
        if (options.headerFile)
            return Usage("option '--header=FILE' takes a single picture");
    }
    if (options.header && !options.headerFile && options.output == "-")
        return Usage("option '--header' needs a file name when the C text goes to standard output");
    const auto toStdout = [](const std::optional<std::string>& file) {
        return file == "-" || (file && IsStandardOutput(*file));
    };
    if (options.texture && toStdout(options.output) && toStdout(options.texFile))
        return Usage("only one of '--output' and '--tex' can write to standard output");
    if (options.header && toStdout(options.headerFile) &&
        (toStdout(options.output) || (options.texture && toStdout(options.texFile))))
        return Usage("only one of '--output', '--tex' and '--header' can write to standard output");
    return command;
}

std::string HelpText() {
    return std::string("Usage: ") + kProgram + R"( [OPTION]... PICTURE...
Convert each BMP PICTURE into C source: one unsigned char array holding the
pixels (by default red, green and blue, rows from the top, as the Quorvin
window saves it).

  -o, --output=FILE   write the C text (or object or assembler file) to FILE
                      ("-": standard output); default: the array name plus
                      ".c" (".o", ".s") in the current folder
  -n, --name=NAME     the array name: a C and C++ identifier, neither a
                      keyword nor reserved (no "_" first or last, no "__");
                      default: the picture's file name without its
                      extension, blanks turned into "_" and bytes above 0x7F
                      into two hex digits, then every other character that
                      cannot stand in a name into "_" (with a warning)
  -t, --tex[=FILE]    also write the headerless texture (the same bytes as
                      the array) to FILE ("-": standard output), attached as
                      in -tFILE or --tex=FILE; default: the array name plus
                      ".tex". In "-t FILE" FILE is a picture: a picture
                      named *.tex, *.c or *.h is refused with a hint
  -H, --header[=FILE] also write a C header declaring the array, with
                      NAME_WIDTH, NAME_HEIGHT, NAME_SIZE (bytes of pixel
                      data), NAME_STRIDE (bytes per row),
                      NAME_UNPACK_ALIGNMENT (for GL_UNPACK_ALIGNMENT: the
                      largest of 8, 4, 2, 1 dividing the row's bytes) and,
                      where OpenGL reads the layout as it is,
                      NAME_GL_FORMAT and NAME_GL_TYPE; attached as in -HFILE
                      or --header=FILE; default: the C file's name with ".h"
  -F, --format=FORMAT the pixel layout of the array and the texture:
                      rgb888 (default), bgr888, rgba8888, bgra8888, argb8888
                      (bytes in that order), rgb565, rgb555, argb4444
                      (16-bit words, the first letter in the highest bits),
                      l8 (luma)
      --byte-order=ORDER  how 16-bit words are stored: little (default), big
      --flip          rows from the bottom, as glTexImage2D reads them
  -s, --style=STYLE   the C text: window (default: the window's text, one
                      pixel per line), array (const, 16 values per line),
                      string (const, string literals: compiles fastest; the
                      array holds a 0 byte after the pixels); or no C text,
                      nothing to compile: object (an ELF object file, NAME.o,
                      that defines the array in read-only data; link it),
                      asm (a GNU assembler file, NAME.s, that reads the
                      texture, then always written, with .incbin from its
                      path as given here)
      --static        array and string styles: make the array static
      --align=N       array, string, object and asm styles: align the array
                      to N bytes, a power of two from 1 to 4096; object and
                      asm: 16 by default
      --target=MACHINE  object style: the machine the object file is for:
                      x86_64, i386, aarch64, arm (EABI 5, hard and soft
                      float), riscv64 (double-float ABI), riscv32
                      (soft-float ABI), and bare metal without the stack
                      note: arm-none-eabi, riscv32-none-elf; default: this
                      machine
  -f, --force         replace existing output files; a symbolic link to a
                      file is followed, a dangling one is refused
  -q, --quiet         do not print warnings
      --strict        treat every warning (not square, damaged picture) as
                      a failure of that picture
  -h, --help          display this help and exit
  -V, --version       output version information and exit

--output, --name, --tex=FILE and --header=FILE take a single PICTURE.
Pictures are checked like in the window: sides a multiple of 8 and at most
1024 pixels; an empty (0 x 0) picture is refused; a picture that is not
square is converted with a warning, and so is a damaged one (cut short, for
instance), whose missing pixels are black. Several pictures are converted in
parallel (one after the other when no thread can be had), and their messages
come in the order of the pictures. Every failure names its reason, the
system's where the system gives one. File names are bytes: they need not be
UTF-8.

An output file is written whole, then put in place: a failure, or the
process ended by any signal at any moment, leaves either the old file (or
none) or the complete new one, and no temporary file (but for SIGKILL in the
instant a replacing file is renamed into place, which leaves the new content
as a hidden .quorvin-*.tmp file). An output that is a
device, a FIFO or /dev/stdout is written in place. An output that is a
picture of the command, or the other output (any name or link of the same
file), fails that picture before anything is written; of two pictures whose
outputs would be the same file, the later one fails. Only one output can go
to standard output. The C file and the texture are written side by side, and
the header after them, so when one of a picture's outputs fails the others
may still be written.

Exit status: 0 when every picture was converted, 1 when any failed (the others
are still converted), 2 for a usage error.
)";
}

std::string VersionText() {
    return std::string(kProgram) + " (" + std::string(kProgramCaption) + ")\n" +
           std::string(kCreditText) + "\n";
}

} // namespace quorvin::cli
