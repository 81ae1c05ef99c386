// quorvin-cli run as a process in a sandbox folder: exit status, standard
// error, standard output and every file it leaves behind.

#include "codegen/CArrayGenerator.h"
#include "codegen/CHeader.h"
#include "support/CliProcess.h"
#include "support/Expected.h"
#include "support/Fixtures.h"

#include <QDir>
#include <QDirIterator>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using fixtures::CliRun;

using fixtures::ExpectedCode;
using fixtures::ExpectedTexture;

std::string Str(const QByteArray& bytes) {
    return bytes.toStdString();
}

// An output file and what it must hold: the C text of `picture` with the
// array name `name`, or the texture of `picture`.
struct Output {
    const char* file;
    const char* picture;
    const char* name; // nullptr: the texture
};

constexpr const char* kNotSquare =
    "warning: It may not works caused difference of texture width and height\n";
constexpr const char* kNotGranule = "It must be mutiply of 8th , texture width and height\n";
constexpr const char* kTooLarge = "It overed maximum size of texture width or height !\n";
constexpr const char* kOld = "old\n";
constexpr const char* kXTarRenamed = "warning: the array name \"x.tar\" contains '.', which cannot "
                                     "stand in a C identifier; using \"x_tar\"\n";

std::string Says(const std::string& picture, const std::string& message) {
    return "quorvin-cli: " + picture + ": " + message;
}

std::string Usage(const std::string& message) {
    return "quorvin-cli: " + message + "\nTry 'quorvin-cli --help' for more information.\n";
}

class CliTest : public fixtures::SandboxTest {
protected:
    void SetUp() override {
        using fixtures::WriteBmp;
        WriteBmp(Path("ok.bmp"), fixtures::NoiseImage(16, 16, 1));
        WriteBmp(Path("wide.bmp"), fixtures::NoiseImage(64, 32, 2));
        WriteBmp(Path("thin.bmp"), fixtures::NoiseImage(30, 64, 3));
        QImage huge(2048, 1024, QImage::Format_RGB32);
        huge.fill(0x336699);
        WriteBmp(Path("huge.bmp"), huge);
        WriteBmp(Path("wood floor \u00E9.bmp"), fixtures::NoiseImage(8, 8, 4));
        WriteBmp(Path("x.tar.BMP"), fixtures::NoiseImage(8, 16, 5));
        QFile::copy(fixtures::DataDir() + "/bmpsuite/b/badheadersize.bmp", Path("damaged.bmp"));
        fixtures::WriteBytes(Path("short.bmp"), "BM\x01\x02\x03");
        fixtures::WriteBytes(Path("empty.bmp"), "");
        // Half of its rows: the others are black.
        fixtures::WriteBytes(Path("cut.bmp"),
                             fixtures::ReadBytes(Path("ok.bmp")).left(54 + 8 * 48));
        fixtures::WriteBytes(Path("cutwide.bmp"),
                             fixtures::ReadBytes(Path("wide.bmp")).left(54 + 64 * 3 * 8));
        QImage square(2048, 2048, QImage::Format_RGB32);
        square.fill(0x336699);
        WriteBmp(Path("2048.bmp"), square);
        QFile::copy(Path("ok.bmp"), Path("photo.png"));
        QDir(Dir()).mkdir("sub");
        WriteBmp(Path("sub/ok.bmp"), fixtures::NoiseImage(16, 16, 6));
    }

    CliRun Run(const QStringList& args) { return fixtures::RunCli(args, Dir()); }

    // Every file and folder below the sandbox, hidden ones included.
    std::set<std::string> Entries() const {
        std::set<std::string> entries;
        QDirIterator it(Dir(),
                        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            entries.insert(QDir(Dir()).relativeFilePath(it.next()).toStdString());
        return entries;
    }

    // Removes every entry of the sandbox that is not in `keep`.
    void RemoveAllBut(const std::set<std::string>& keep) const {
        const std::set<std::string> entries = Entries();
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) // files before their folder
            if (!keep.contains(*it) && !QDir(Dir()).remove(QString::fromStdString(*it)))
                QDir(Dir()).rmdir(QString::fromStdString(*it));
    }

    std::string Expected(const Output& output) const {
        return output.name ? ExpectedCode(Path(output.picture), output.name)
                           : ExpectedTexture(Path(output.picture));
    }
};

// One run: the arguments, files that exist before it (holding kOld), the exit
// status, the exact standard error, the files written and what standard
// output gets. Nothing else may appear in the folder, and an existing file
// that is not written keeps its content.
struct Case {
    const char* what;
    std::vector<QString> args;
    std::vector<const char*> existing;
    int status;
    std::string err;
    std::vector<Output> written;
    std::optional<Output> toStdout = {}; // else standard output starts with:
    const char* stdoutStart = "";
};

const std::vector<Case> kCases = {
    {"accepted picture", {"ok.bmp"}, {}, 0, "", {{"ok.c", "ok.bmp", "ok"}}},
    {"texture with default names",
     {"-t", "ok.bmp"},
     {},
     0,
     "",
     {{"ok.c", "ok.bmp", "ok"}, {"ok.tex", "ok.bmp", nullptr}}},
    {"name, output and texture given",
     {"-n", "my_tex", "-o", "out.c", "--tex=out.tex", "ok.bmp"},
     {},
     0,
     "",
     {{"out.c", "ok.bmp", "my_tex"}, {"out.tex", "ok.bmp", nullptr}}},
    {"attached short options",
     {"-nA", "-tpix.tex", "ok.bmp"},
     {},
     0,
     "",
     {{"A.c", "ok.bmp", "A"}, {"pix.tex", "ok.bmp", nullptr}}},
    {"name derived like the window: blanks and bytes above 0x7F",
     {"-t", "wood floor \u00E9.bmp"},
     {},
     0,
     "",
     {{"wood_floor_C3A9.c", "wood floor \u00E9.bmp", "wood_floor_C3A9"},
      {"wood_floor_C3A9.tex", "wood floor \u00E9.bmp", nullptr}}},
    {"name derived like the window: only the last extension, any case; made an identifier",
     {"x.tar.BMP"},
     {},
     0,
     Says("x.tar.BMP", kXTarRenamed) + Says("x.tar.BMP", kNotSquare),
     {{"x_tar.c", "x.tar.BMP", "x_tar"}}},
    {"--quiet drops the warning about the name",
     {"-q", "x.tar.BMP"},
     {},
     0,
     "",
     {{"x_tar.c", "x.tar.BMP", "x_tar"}}},
    {"empty BMP file: a 0 x 0 picture, whose empty array would not be valid C",
     {"-t", "empty.bmp"},
     {},
     1,
     Says("empty.bmp", "empty picture\n"),
     {}},
    {"not square: warning, converted",
     {"wide.bmp"},
     {},
     0,
     Says("wide.bmp", kNotSquare),
     {{"wide.c", "wide.bmp", "wide"}}},
    {"--quiet drops the warning",
     {"--quiet", "wide.bmp"},
     {},
     0,
     "",
     {{"wide.c", "wide.bmp", "wide"}}},
    {"--strict: a warning fails the picture, even with --quiet; the others are converted",
     {"--strict", "-q", "-t", "wide.bmp", "ok.bmp"},
     {},
     1,
     Says("wide.bmp", "It may not works caused difference of texture width and height "
                      "(--strict)\n"),
     {{"ok.c", "ok.bmp", "ok"}, {"ok.tex", "ok.bmp", nullptr}}},
    {"damaged picture: missing pixels black, with a warning",
     {"cut.bmp"},
     {},
     0,
     Says("cut.bmp", "warning: picture data ends early\n"),
     {{"cut.c", "cut.bmp", "cut"}}},
    {"--quiet drops the damage warning",
     {"-q", "cut.bmp"},
     {},
     0,
     "",
     {{"cut.c", "cut.bmp", "cut"}}},
    {"--strict: a damaged picture fails, nothing written; -q silences no failure",
     {"--strict", "-q", "-t", "cut.bmp"},
     {},
     1,
     Says("cut.bmp", "picture data ends early (--strict)\n"),
     {}},
    {"--strict: a damaged picture that is not square fails on its first warning",
     {"--strict", "-o", "w.c", "cutwide.bmp"},
     {},
     1,
     Says("cutwide.bmp", "picture data ends early (--strict)\n"),
     {}},
    {"--strict: a name that had to be made an identifier fails",
     {"--strict", "x.tar.BMP"},
     {},
     1,
     Says("x.tar.BMP", "the array name \"x.tar\" contains '.', which cannot stand in a C "
                       "identifier; using \"x_tar\" (--strict)\n"),
     {}},
    {"2048 x 2048: size failure",
     {"2048.bmp"},
     {},
     1,
     Says("2048.bmp",
          "warning: the array name \"2048\" begins with a digit; using \"tex_2048\"\n") +
         Says("2048.bmp", kTooLarge),
     {}},
    {"granule failure",
     {"-t", "thin.bmp"},
     {},
     1,
     Says("thin.bmp", kNotSquare) + Says("thin.bmp", kNotGranule),
     {}},
    {"size failure",
     {"huge.bmp"},
     {},
     1,
     Says("huge.bmp", kNotSquare) + Says("huge.bmp", kTooLarge),
     {}},
    {"damaged file",
     {"damaged.bmp"},
     {},
     1,
     Says("damaged.bmp", "Bitmap image is not valid\n"),
     {}},
    {"file cut short", {"short.bmp"}, {}, 1, Says("short.bmp", "Stream read error\n"), {}},
    {"not a BMP extension",
     {"photo.png"},
     {},
     1,
     Says("photo.png", "Unknown picture file extension (.png)\n"),
     {}},
    {"missing file",
     {"missing.bmp"},
     {},
     1,
     Says("missing.bmp", std::strerror(ENOENT) + std::string("\n")),
     {}},
    {"a folder", {"sub"}, {}, 1, Says("sub", std::strerror(EISDIR) + std::string("\n")), {}},
    {"existing output without --force",
     {"ok.bmp"},
     {"ok.c"},
     1,
     Says("ok.bmp", "ok.c: File exists; --force replaces it\n"),
     {}},
    {"an existing texture keeps the C file from being written too",
     {"-t", "ok.bmp"},
     {"ok.tex"},
     1,
     Says("ok.bmp", "ok.tex: File exists; --force replaces it\n"),
     {}},
    {"--force replaces existing outputs",
     {"--force", "-t", "ok.bmp"},
     {"ok.c", "ok.tex"},
     0,
     "",
     {{"ok.c", "ok.bmp", "ok"}, {"ok.tex", "ok.bmp", nullptr}}},
    {"C text to standard output",
     {"-o", "-", "-t", "ok.bmp"},
     {},
     0,
     "",
     {{"ok.tex", "ok.bmp", nullptr}},
     Output{"-", "ok.bmp", "ok"}},
    {"texture to standard output",
     {"-t-", "ok.bmp"},
     {},
     0,
     "",
     {{"ok.c", "ok.bmp", "ok"}},
     Output{"-", "ok.bmp", nullptr}},
    {"a folder that does not exist",
     {"-o", "nowhere/x.c", "ok.bmp"},
     {},
     1,
     Says("ok.bmp", "nowhere/x.c: " + std::string(std::strerror(ENOENT)) + "\n"),
     {}},
    {"several pictures, bad ones among them: the others converted, messages in order",
     {"thin.bmp", "ok.bmp", "missing.bmp", "wide.bmp", "short.bmp", "huge.bmp", "x.tar.BMP"},
     {},
     1,
     Says("thin.bmp", kNotSquare) + Says("thin.bmp", kNotGranule) +
         Says("missing.bmp", std::strerror(ENOENT) + std::string("\n")) +
         Says("wide.bmp", kNotSquare) + Says("short.bmp", "Stream read error\n") +
         Says("huge.bmp", kNotSquare) + Says("huge.bmp", kTooLarge) +
         Says("x.tar.BMP", kXTarRenamed) + Says("x.tar.BMP", kNotSquare),
     {{"ok.c", "ok.bmp", "ok"}, {"wide.c", "wide.bmp", "wide"}, {"x_tar.c", "x.tar.BMP", "x_tar"}}},
    {"two pictures with one output: the later one fails",
     {"-t", "ok.bmp", "sub/ok.bmp", "./ok.bmp"},
     {},
     1,
     Says("sub/ok.bmp", "ok.c: also the output of ok.bmp; not converted\n") +
         Says("./ok.bmp", "ok.c: also the output of ok.bmp; not converted\n"),
     {{"ok.c", "ok.bmp", "ok"}, {"ok.tex", "ok.bmp", nullptr}}},
    {"one file for the C text and the texture",
     {"-o", "a.out", "--tex=a.out", "ok.bmp"},
     {},
     1,
     Says("ok.bmp", "a.out: the same file for the C text and the texture\n"),
     {}},
    {"one file for the C text and the header",
     {"-o", "ok.h", "-H", "ok.bmp"},
     {},
     1,
     Says("ok.bmp", "ok.h: the same file for the C text and the header\n"),
     {}},
    {"usage: -t takes no separate argument; a picture named like a texture gets a hint",
     {"-o", "x.c", "-t", "x.tex", "ok.bmp"},
     {},
     2,
     Usage("x.tex: not a picture; to name the texture write --tex=x.tex"),
     {}},
    {"usage: a picture named like a C file gets a hint",
     {"ok.bmp", "sub/out.h"},
     {},
     2,
     Usage("sub/out.h: not a picture; to name the header write --header=sub/out.h"),
     {}},

    {"usage: no picture", {}, {}, 2, Usage("missing picture operand"), {}},
    {"usage: -o with several pictures",
     {"-o", "x.c", "ok.bmp", "wide.bmp"},
     {},
     2,
     Usage("option '--output' takes a single picture"),
     {}},
    {"usage: -n with several pictures",
     {"--name=x", "ok.bmp", "wide.bmp"},
     {},
     2,
     Usage("option '--name' takes a single picture"),
     {}},
    {"usage: --tex=FILE with several pictures",
     {"--tex=x.tex", "ok.bmp", "wide.bmp"},
     {},
     2,
     Usage("option '--tex=FILE' takes a single picture"),
     {}},
    {"usage: unknown long option",
     {"--bogus", "ok.bmp"},
     {},
     2,
     Usage("unrecognized option '--bogus'"),
     {}},
    {"usage: unknown short option in a cluster",
     {"-fx", "ok.bmp"},
     {},
     2,
     Usage("invalid option -- 'x'"),
     {}},
    {"usage: missing argument",
     {"ok.bmp", "-o"},
     {},
     2,
     Usage("option requires an argument -- 'o'"),
     {}},
    {"usage: missing argument of a long option",
     {"ok.bmp", "--name"},
     {},
     2,
     Usage("option '--name' requires an argument"),
     {}},
    {"usage: argument to a flag",
     {"--force=yes", "ok.bmp"},
     {},
     2,
     Usage("option '--force' doesn't allow an argument"),
     {}},
    {"usage: both outputs to standard output",
     {"-o", "-", "-t-", "ok.bmp"},
     {},
     2,
     Usage("only one of '--output' and '--tex' can write to standard output"),
     {}},
    {"usage: the header and the C text to standard output",
     {"-o", "-", "--header=-", "ok.bmp"},
     {},
     2,
     Usage("only one of '--output', '--tex' and '--header' can write to standard output"),
     {}},
    {"usage: the header's default name when the C text goes to standard output",
     {"-o", "-", "-H", "ok.bmp"},
     {},
     2,
     Usage("option '--header' needs a file name when the C text goes to standard output"),
     {}},
    {"usage: --header=FILE with several pictures",
     {"--header=x.h", "ok.bmp", "wide.bmp"},
     {},
     2,
     Usage("option '--header=FILE' takes a single picture"),
     {}},
    {"usage: an array name that is no identifier",
     {"-n", "my tex", "ok.bmp"},
     {},
     2,
     Usage("invalid array name 'my tex': it contains ' ', which cannot stand in a C identifier"),
     {}},
    {"usage: unknown format",
     {"-F", "rgb", "ok.bmp"},
     {},
     2,
     Usage("invalid format 'rgb'; the formats are rgb888, bgr888, rgba8888, bgra8888, "
           "argb8888, rgb565, rgb555, argb4444, l8"),
     {}},
    {"usage: unknown byte order",
     {"--byte-order=middle", "ok.bmp"},
     {},
     2,
     Usage("invalid byte order 'middle'; it is 'little' or 'big'"),
     {}},
    {"usage: unknown style",
     {"--style=xxd", "ok.bmp"},
     {},
     2,
     Usage("invalid style 'xxd'; the styles are window, array, string"),
     {}},
    {"usage: --static with the window's text",
     {"--static", "ok.bmp"},
     {},
     2,
     Usage("option '--static' needs --style=array or --style=string"),
     {}},
    {"usage: --align with the window's text",
     {"--align=16", "ok.bmp"},
     {},
     2,
     Usage("option '--align' needs --style=array or --style=string"),
     {}},
    {"usage: an alignment that is no power of two",
     {"-s", "array", "--align=24", "ok.bmp"},
     {},
     2,
     Usage("invalid alignment '24'; it is a power of two from 1 to 4096"),
     {}},
    {"usage: an alignment beyond the largest",
     {"-s", "array", "--align=8192", "ok.bmp"},
     {},
     2,
     Usage("invalid alignment '8192'; it is a power of two from 1 to 4096"),
     {}},
    {"usage: an alignment that is no number",
     {"-s", "array", "--align=16x", "ok.bmp"},
     {},
     2,
     Usage("invalid alignment '16x'; it is a power of two from 1 to 4096"),
     {}},
    {"--help",
     {"--help", "missing.bmp"},
     {},
     0,
     "",
     {},
     {},
     "Usage: quorvin-cli [OPTION]... PICTURE...\n"},
    {"--version", {"-V"}, {}, 0, "", {}, {}, "quorvin-cli (Quorvin v 0.6.0.en)\n"},
};

TEST_F(CliTest, ConvertsLikeTheWindow) {
    const std::set<std::string> pictures = Entries();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        for (const char* file : c.existing)
            fixtures::WriteBytes(Path(file), kOld);
        std::set<std::string> expectedEntries = Entries();

        const CliRun run = Run(QStringList(c.args.begin(), c.args.end()));
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(Str(run.err), c.err);
        if (c.toStdout) {
            EXPECT_TRUE(Str(run.out) == Expected(*c.toStdout)) << "standard output differs";
        } else {
            EXPECT_TRUE(Str(run.out).starts_with(c.stdoutStart)) << Str(run.out);
        }

        for (const Output& output : c.written) {
            expectedEntries.insert(output.file);
            EXPECT_TRUE(Str(fixtures::ReadBytes(Path(output.file))) == Expected(output))
                << output.file << " differs from what the window writes";
        }
        EXPECT_EQ(Entries(), expectedEntries);
        for (const char* file : c.existing)
            if (std::none_of(c.written.begin(), c.written.end(),
                             [&](const Output& o) { return std::strcmp(o.file, file) == 0; })) {
                EXPECT_EQ(fixtures::ReadBytes(Path(file)), kOld) << file;
            }

        RemoveAllBut(pictures);
    }
}

// A file size limit (8 KB) makes writing fail part-way, and standard error
// names the system's reason for each file: the picture that fits is
// converted, the one that does not leaves neither a partial file nor a
// damaged old one.
TEST_F(CliTest, AFailedWriteKeepsTheOldFile) {
    // ok.bmp gives 4.5 KB of C text and 768 bytes of texture, big.bmp 60 KB and 12 KB.
    fixtures::WriteBmp(Path("big.bmp"), fixtures::NoiseImage(64, 64, 7));
    for (const bool old : {false, true}) {
        SCOPED_TRACE(old ? "over an old file" : "new file");
        if (old) {
            fixtures::WriteBytes(Path("big.c"), kOld);
            fixtures::WriteBytes(Path("big.tex"), kOld);
        }
        const std::set<std::string> before = Entries();
        const CliRun run =
            fixtures::RunProcess("/bin/bash",
                                 {"-c", "trap '' XFSZ; ulimit -f 8; exec \"$0\" \"$@\"",
                                  fixtures::CliPath(), "-f", "-t", "ok.bmp", "big.bmp"},
                                 Dir());
        EXPECT_EQ(run.status, 1);
        const std::string tooLarge = std::string(std::strerror(EFBIG)) + "\n";
        EXPECT_EQ(Str(run.err),
                  Says("big.bmp", "big.c: " + tooLarge) + Says("big.bmp", "big.tex: " + tooLarge));
        std::set<std::string> expected = before;
        expected.insert({"ok.c", "ok.tex"});
        EXPECT_EQ(Entries(), expected);
        EXPECT_TRUE(Str(fixtures::ReadBytes(Path("ok.c"))) == ExpectedCode(Path("ok.bmp"), "ok"));
        if (old) {
            EXPECT_EQ(fixtures::ReadBytes(Path("big.c")), kOld);
            EXPECT_EQ(fixtures::ReadBytes(Path("big.tex")), kOld);
        }
        RemoveAllBut(before);
    }
}

} // namespace

namespace {

// Where the header goes, and what it holds; a header that cannot be written
// fails the picture and leaves the other outputs written.
TEST_F(CliTest, HeaderBesideTheCFile) {
    struct Case {
        QStringList args;
        std::set<std::string> written;
        int status = 0;
        std::string err = {};
    };
    QDir(Dir()).mkdir("out.v1");
    const std::vector<Case> cases = {
        {{"-H", "ok.bmp"}, {"ok.c", "ok.h"}},
        {{"-o", "out.cpp", "-H", "ok.bmp"}, {"out.cpp", "out.h"}},
        {{"-o", "out.v1/noext", "-H", "ok.bmp"}, {"out.v1/noext", "out.v1/noext.h"}},
        {{"-o", "out.v1/.hidden", "-H", "ok.bmp"}, {"out.v1/.hidden", "out.v1/.hidden.h"}},
        {{"-Hx.h", "-t", "ok.bmp"}, {"ok.c", "ok.tex", "x.h"}},
        {{"--header=out.v1/y.h", "ok.bmp"}, {"ok.c", "out.v1/y.h"}},
        {{"--header=nowhere/y.h", "-t", "ok.bmp"},
         {"ok.c", "ok.tex"},
         1,
         Says("ok.bmp", "nowhere/y.h: " + std::string(std::strerror(ENOENT)) + "\n")},
    };
    const std::set<std::string> before = Entries();
    for (const auto& [args, written, status, err] : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const CliRun run = Run(args);
        EXPECT_EQ(run.status, status);
        EXPECT_EQ(Str(run.err), err);
        std::set<std::string> expected = before;
        expected.insert(written.begin(), written.end());
        EXPECT_EQ(Entries(), expected);
        for (const std::string& file : written)
            if (file.ends_with(".h")) {
                EXPECT_EQ(Str(fixtures::ReadBytes(Path(QString::fromStdString(file)))),
                          quorvin::HeaderText(16, 16, quorvin::WindowSpec("ok")));
            }
        RemoveAllBut(before);
    }
}

} // namespace
