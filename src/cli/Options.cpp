#include "cli/Options.h"

#include "codegen/CArrayGenerator.h"

#include <getopt.h>

namespace quorvin::cli {
namespace {

constexpr char kShortOptions[] = ":o:n:t::fqhV"; // leading ':' reports a missing argument as ':'

constexpr option kLongOptions[] = {
    {"output", required_argument, nullptr, 'o'}, {"name", required_argument, nullptr, 'n'},
    {"tex", optional_argument, nullptr, 't'},    {"force", no_argument, nullptr, 'f'},
    {"quiet", no_argument, nullptr, 'q'},        {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},      {nullptr, 0, nullptr, 0},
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

} // namespace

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
            options.texture = true;
            if (optarg)
                options.texFile = optarg;
            else
                options.texFile.reset();
            break;
        case 'f':
            options.force = true;
            break;
        case 'q':
            options.quiet = true;
            break;
        case 'h':
            help = true;
            break;
        case 'V':
            version = true;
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
    if (options.output && options.output->empty())
        return Usage("option '--output' needs a file name");
    if (options.texFile && options.texFile->empty())
        return Usage("option '--tex' needs a file name");
    if (options.pictures.size() > 1) {
        if (options.output)
            return Usage("option '--output' takes a single picture");
        if (options.name)
            return Usage("option '--name' takes a single picture");
        if (options.texFile)
            return Usage("option '--tex=FILE' takes a single picture");
    }
    if (options.output == "-" && options.texFile == "-")
        return Usage("only one of '--output' and '--tex' can write to standard output");
    return command;
}

std::string HelpText() {
    return std::string("Usage: ") + kProgram + R"( [OPTION]... PICTURE...
Convert each BMP PICTURE into C source: one unsigned char array holding red,
green and blue for every pixel, rows from the top, as the Quorvin window saves it.

  -o, --output=FILE   write the C text to FILE ("-": standard output);
                      default: the array name plus ".c" in the current folder
  -n, --name=NAME     the array name, used unchanged; default: the picture's
                      file name without its extension, blanks turned into "_"
                      and bytes above 0x7F into two hex digits
  -t, --tex[=FILE]    also write the headerless texture (raw red, green, blue
                      bytes) to FILE ("-": standard output), attached as in
                      -tFILE or --tex=FILE; default: the array name plus ".tex"
  -f, --force         replace existing output files
  -q, --quiet         do not print warnings
  -h, --help          display this help and exit
  -V, --version       output version information and exit

--output, --name and --tex=FILE take a single PICTURE. Pictures are checked
like in the window: sides a multiple of 8 and at most 1024 pixels; a picture
that is not square is converted with a warning, and so is a damaged one (cut
short, for instance), whose missing pixels are black. Several pictures are
converted in parallel, and their messages come in the order of the pictures; of
two pictures whose output files would be the same, the later one fails.

An output file is replaced only once it is complete: a failure leaves neither
a partial file nor a damaged old one. The C file and the texture are written
side by side, so when one of them fails the other may still be written.

Exit status: 0 when every picture was converted, 1 when any failed (the others
are still converted), 2 for a usage error.
)";
}

std::string VersionText() {
    return std::string(kProgram) + " (" + std::string(kProgramCaption) + ")\n" +
           std::string(kCreditText) + "\n";
}

} // namespace quorvin::cli
