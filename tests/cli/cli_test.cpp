// quorvin-cli run as a process in a sandbox folder: exit status, standard
// error, standard output and every file it leaves behind.

#include "codegen/CArrayGenerator.h"
#include "codegen/CHeader.h"
#include "support/PlainFixtures.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using CliRun = fixtures::Spawned;
using plain::ExpectedCode;
using plain::ExpectedTexture;
using plain::operator+;

// An output file and what it must hold: the C text of `picture` with the
// array name `name`, or the texture of `picture`.
struct Output {
    // The path of the output relative to the sandbox. In the cases that use toStdout it is "-",
    // and only picture and name are read there, by Expected.
    const char* file;
    const char* picture;
    const char* name; // nullptr: the texture
};

// The size messages, with the picture's size ("64 x 32").
std::string NotSquare(const std::string& size) {
    // Only this message starts with "warning: ". A picture that is not square is still converted
    // unless --strict is given. The granule and size messages below carry no such prefix, and they
    // fail the picture with status 1.
    return "warning: " + size + ": not square, which some OpenGL versions refuse\n";
}
std::string NotGranule(const std::string& size) {
    return size + ": the sides must be multiples of 8 (--any-size lifts this rule)\n";
}
std::string TooLarge(const std::string& size) {
    return size + ": larger than 1024 (--any-size takes sides up to 16384)\n";
}
// Written into each pre-existing output before a run. A file that still holds exactly this text
// afterwards was not overwritten or damaged.
constexpr const char* kOld = "old\n";
// For "x.tar.BMP" only the last extension is stripped, which leaves "x.tar". Its '.' then becomes
// '_'.
constexpr const char* kXTarRenamed = "warning: the array name \"x.tar\" contains '.', which cannot "
                                     "stand in a C identifier; using \"x_tar\"\n";

// Each per-picture message names the picture as it was typed on the command line. For example,
// "./ok.bmp" stays "./ok.bmp" and is not normalised to "ok.bmp".
std::string Says(const std::string& picture, const std::string& message) {
    return "quorvin-cli: " + picture + ": " + message;
}

// Usage errors end the run with status 2 before any picture is read, so they carry no picture
// name.
std::string Usage(const std::string& message) {
    return "quorvin-cli: " + message + "\nTry 'quorvin-cli --help' for more information.\n";
}

// Each test starts from the same set of input files. Tests that make several runs return the
// sandbox to that set with RemoveAllBut after each run.
class CliTest : public plain::SandboxTest {
protected:
    void SetUp() override {
        using plain::Noise;
        using plain::WriteBmp;
        // 16 x 16 is square and a multiple of 8, so it converts with no message.
        WriteBmp(Path("ok.bmp"), Noise(16, 16, 1), 16);
        // 64 x 32 passes the size rules but only draws the not-square warning.
        WriteBmp(Path("wide.bmp"), Noise(64, 32, 2), 64);
        // A width of 30 is not a multiple of 8, so this picture fails the granule rule as well as
        // being not square.
        WriteBmp(Path("thin.bmp"), Noise(30, 64, 3), 30);
        // A side of 2048 is above 1024, so this picture fails on size.
        WriteBmp(Path("huge.bmp"), plain::Solid(2048, 1024, 0x336699), 2048);
        // The é is two UTF-8 bytes, C3 A9. Each is spelled in hex in the derived name, and the
        // blank becomes '_', which gives wood_floor_C3A9.
        WriteBmp(Path("wood floor \u00E9.bmp"), Noise(8, 8, 4), 8);
        // The upper-case extension and the extra ".tar" test how the name is derived. 8 x 16 also
        // draws the not-square warning.
        WriteBmp(Path("x.tar.BMP"), Noise(8, 16, 5), 8);
        fs::copy_file(plain::DataDir() + "/bmpsuite/b/badheadersize.bmp", Path("damaged.bmp"));
        // Five bytes that begin like a BMP but end at once, which gives "Stream read error".
        plain::WriteBytes(Path("short.bmp"), "BM\x01\x02\x03");
        // A zero-byte file, read as a 0 x 0 picture and refused as empty.
        plain::WriteBytes(Path("empty.bmp"), "");
        // Half of its rows: the others are black.
        plain::WriteBytes(Path("cut.bmp"), plain::ReadBytes(Path("ok.bmp")).substr(0, 54 + 8 * 48));
        // 64 * 3 * 8 keeps 8 of wide.bmp's 32 rows. The picture is both damaged and not square,
        // which the --strict case uses to check which warning comes first.
        plain::WriteBytes(Path("cutwide.bmp"),
                          plain::ReadBytes(Path("wide.bmp")).substr(0, 54 + 64 * 3 * 8));
        // This one is square but too large, and its name begins with a digit, so it also draws the
        // renaming warning.
        WriteBmp(Path("2048.bmp"), plain::Solid(2048, 2048, 0x336699), 2048);
        // BMP content under a .png name. The "photo.png" case expects the output to match ok.bmp's
        // pixels under the name photo.
        fs::copy_file(Path("ok.bmp"), Path("photo.png"));
        fs::create_directory(Path("sub"));
        // Its default output is ok.c in the working folder, the same as the top-level ok.bmp, so
        // converting both collides. The folder "sub" also serves as a non-file operand, which
        // gives EISDIR.
        WriteBmp(Path("sub/ok.bmp"), Noise(16, 16, 6), 16);
    }

    // The CLI runs with the sandbox as its working folder, so every relative name in the cases
    // resolves there.
    CliRun Run(const std::vector<std::string>& args) { return plain::RunCli(args, Dir()); }

    // Every file and folder below the sandbox, hidden ones included.
    std::set<std::string> Entries() const {
        // A sorted set, so comparing two snapshots ignores the order in which the iterator yields
        // entries.
        std::set<std::string> entries;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(Dir()))
            entries.insert(fs::relative(entry.path(), Dir()).string());
        return entries;
    }

    // Removes every entry of the sandbox that is not in `keep`.
    void RemoveAllBut(const std::set<std::string>& keep) const {
        // The snapshot is taken before anything is removed, so the iteration never walks a
        // changing folder.
        const std::set<std::string> entries = Entries();
        // "sub/ok.bmp" sorts after "sub", so reverse order empties a folder before the folder
        // itself comes up. fs::remove cannot remove a folder that still has entries.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) // files before their folder
            if (!keep.contains(*it)) {
                // The error_code overload keeps a failed removal from throwing and ending the
                // loop.
                std::error_code ignored;
                fs::remove(Path(*it), ignored);
            }
    }

    // The reference bytes are computed in-process from the picture file, with the same code the
    // window uses, so a case only passes if the CLI matches the window byte for byte.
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
    // Passed to SCOPED_TRACE, so a failure names its case.
    const char* what;
    // These come after "-s window", which the test always prepends.
    std::vector<std::string> args = {};
    // Each file listed here is created holding kOld before the run.
    std::vector<const char*> existing = {};
    // 0 means success, 1 means at least one picture failed, and 2 means a usage error.
    int status = 0;
    // Compared exactly, including order, so the messages must appear in the order of the pictures.
    std::string err = "";
    // Each file must exist after the run with the bytes Expected computes. A file not listed here
    // must not appear at all.
    std::vector<Output> written = {};
    std::optional<Output> toStdout = {}; // else standard output starts with:
    // Checked only when toStdout is empty. The default "" matches any standard output.
    const char* stdoutStart = "";
};

// All cases run in one test over a shared sandbox, in this order. Each case's leftovers are
// removed before the next case starts.
const std::vector<Case> kCases = {
    {.what = "accepted picture", .args = {"ok.bmp"}, .written = {{"ok.c", "ok.bmp", "ok"}}},
    {.what = "texture with default names",
     .args = {"-t", "ok.bmp"},
     .written = {{"ok.c", "ok.bmp", "ok"}, {"ok.tex", "ok.bmp", nullptr}}},
    {.what = "name, output and texture given",
     .args = {"-n", "my_tex", "-o", "out.c", "--tex=out.tex", "ok.bmp"},
     .written = {{"out.c", "ok.bmp", "my_tex"}, {"out.tex", "ok.bmp", nullptr}}},
    {.what = "attached short options",
     .args = {"-nA", "-tpix.tex", "ok.bmp"},
     .written = {{"A.c", "ok.bmp", "A"}, {"pix.tex", "ok.bmp", nullptr}}},
    {.what = "name derived like the window: blanks and bytes above 0x7F",
     .args = {"-t", "wood floor \u00E9.bmp"},
     .written = {{"wood_floor_C3A9.c", "wood floor \u00E9.bmp", "wood_floor_C3A9"},
                 {"wood_floor_C3A9.tex", "wood floor \u00E9.bmp", nullptr}}},
    {.what = "name derived like the window: only the last extension, any case; made an identifier",
     .args = {"x.tar.BMP"},
     .err = Says("x.tar.BMP", kXTarRenamed) + Says("x.tar.BMP", NotSquare("8 x 16")),
     .written = {{"x_tar.c", "x.tar.BMP", "x_tar"}}},
    {.what = "--quiet drops the warning about the name",
     .args = {"-q", "x.tar.BMP"},
     .written = {{"x_tar.c", "x.tar.BMP", "x_tar"}}},
    {.what = "empty BMP file: a 0 x 0 picture, whose empty array would not be valid C",
     .args = {"-t", "empty.bmp"},
     .status = 1,
     .err = Says("empty.bmp", "empty picture\n")},
    {.what = "not square: warning, converted",
     .args = {"wide.bmp"},
     .err = Says("wide.bmp", NotSquare("64 x 32")),
     .written = {{"wide.c", "wide.bmp", "wide"}}},
    {.what = "--quiet drops the warning",
     .args = {"--quiet", "wide.bmp"},
     .written = {{"wide.c", "wide.bmp", "wide"}}},
    {.what = "--strict: a warning fails the picture, even with --quiet; the others are converted",
     .args = {"--strict", "-q", "-t", "wide.bmp", "ok.bmp"},
     .status = 1,
     .err = Says("wide.bmp", "64 x 32: not square, which some OpenGL versions refuse (--strict)\n"),
     .written = {{"ok.c", "ok.bmp", "ok"}, {"ok.tex", "ok.bmp", nullptr}}},
    {.what = "damaged picture: missing pixels black, with a warning",
     .args = {"cut.bmp"},
     .err = Says("cut.bmp", "warning: picture data ends early\n"),
     .written = {{"cut.c", "cut.bmp", "cut"}}},
    {.what = "--quiet drops the damage warning",
     .args = {"-q", "cut.bmp"},
     .written = {{"cut.c", "cut.bmp", "cut"}}},
    {.what = "--strict: a damaged picture fails, nothing written; -q silences no failure",
     .args = {"--strict", "-q", "-t", "cut.bmp"},
     .status = 1,
     .err = Says("cut.bmp", "picture data ends early (--strict)\n")},
    {.what = "--strict: a damaged picture that is not square fails on its first warning",
     .args = {"--strict", "-o", "w.c", "cutwide.bmp"},
     .status = 1,
     .err = Says("cutwide.bmp", "picture data ends early (--strict)\n")},
    {.what = "--strict: a name that had to be made an identifier fails",
     .args = {"--strict", "x.tar.BMP"},
     .status = 1,
     .err = Says("x.tar.BMP", "the array name \"x.tar\" contains '.', which cannot stand in a C "
                              "identifier; using \"x_tar\" (--strict)\n")},
    {.what = "2048 x 2048: size failure",
     .args = {"2048.bmp"},
     .status = 1,
     .err = Says("2048.bmp",
                 "warning: the array name \"2048\" begins with a digit; using \"tex_2048\"\n") +
            Says("2048.bmp", TooLarge("2048 x 2048"))},
    {.what = "granule failure",
     .args = {"-t", "thin.bmp"},
     .status = 1,
     .err = Says("thin.bmp", NotSquare("30 x 64")) + Says("thin.bmp", NotGranule("30 x 64"))},
    {.what = "size failure",
     .args = {"huge.bmp"},
     .status = 1,
     .err = Says("huge.bmp", NotSquare("2048 x 1024")) + Says("huge.bmp", TooLarge("2048 x 1024"))},
    {.what = "damaged file",
     .args = {"damaged.bmp"},
     .status = 1,
     .err = Says("damaged.bmp", "Bitmap image is not valid\n")},
    {.what = "file cut short",
     .args = {"short.bmp"},
     .status = 1,
     .err = Says("short.bmp", "Stream read error\n")},
    {.what = "a BMP named .png: read by its content, not its name",
     .args = {"photo.png"},
     .written = {{"photo.c", "ok.bmp", "photo"}}},
    {.what = "missing file",
     .args = {"missing.bmp"},
     .status = 1,
     .err = Says("missing.bmp", std::strerror(ENOENT) + std::string("\n"))},
    {.what = "a folder",
     .args = {"sub"},
     .status = 1,
     .err = Says("sub", std::strerror(EISDIR) + std::string("\n"))},
    {.what = "existing output without --force",
     .args = {"ok.bmp"},
     .existing = {"ok.c"},
     .status = 1,
     .err = Says("ok.bmp", "ok.c: File exists; --force replaces it\n")},
    {.what = "an existing texture keeps the C file from being written too",
     .args = {"-t", "ok.bmp"},
     .existing = {"ok.tex"},
     .status = 1,
     .err = Says("ok.bmp", "ok.tex: File exists; --force replaces it\n")},
    {.what = "--force replaces existing outputs",
     .args = {"--force", "-t", "ok.bmp"},
     .existing = {"ok.c", "ok.tex"},
     .written = {{"ok.c", "ok.bmp", "ok"}, {"ok.tex", "ok.bmp", nullptr}}},
    {.what = "C text to standard output",
     .args = {"-o", "-", "-t", "ok.bmp"},
     .written = {{"ok.tex", "ok.bmp", nullptr}},
     .toStdout = Output{"-", "ok.bmp", "ok"}},
    {.what = "texture to standard output",
     .args = {"-t-", "ok.bmp"},
     .written = {{"ok.c", "ok.bmp", "ok"}},
     .toStdout = Output{"-", "ok.bmp", nullptr}},
    {.what = "a folder that does not exist",
     .args = {"-o", "nowhere/x.c", "ok.bmp"},
     .status = 1,
     .err = Says("ok.bmp", "nowhere/x.c: " + std::string(std::strerror(ENOENT)) + "\n")},
    {.what = "several pictures, bad ones among them: the others converted, messages in order",
     .args = {"thin.bmp", "ok.bmp", "missing.bmp", "wide.bmp", "short.bmp", "huge.bmp",
              "x.tar.BMP"},
     .status = 1,
     .err = Says("thin.bmp", NotSquare("30 x 64")) + Says("thin.bmp", NotGranule("30 x 64")) +
            Says("missing.bmp", std::strerror(ENOENT) + std::string("\n")) +
            Says("wide.bmp", NotSquare("64 x 32")) + Says("short.bmp", "Stream read error\n") +
            Says("huge.bmp", NotSquare("2048 x 1024")) + Says("huge.bmp", TooLarge("2048 x 1024")) +
            Says("x.tar.BMP", kXTarRenamed) + Says("x.tar.BMP", NotSquare("8 x 16")),
     .written = {{"ok.c", "ok.bmp", "ok"},
                 {"wide.c", "wide.bmp", "wide"},
                 {"x_tar.c", "x.tar.BMP", "x_tar"}}},
    {.what = "two pictures with one output: the later one fails",
     .args = {"-t", "ok.bmp", "sub/ok.bmp", "./ok.bmp"},
     .status = 1,
     .err = Says("sub/ok.bmp", "ok.c: also the output of ok.bmp; not converted\n") +
            Says("./ok.bmp", "ok.c: also the output of ok.bmp; not converted\n"),
     .written = {{"ok.c", "ok.bmp", "ok"}, {"ok.tex", "ok.bmp", nullptr}}},
    {.what = "one file for the C text and the texture",
     .args = {"-o", "a.out", "--tex=a.out", "ok.bmp"},
     .status = 1,
     .err = Says("ok.bmp", "a.out: the same file for the C text and the texture\n")},
    {.what = "one file for the C text and the header",
     .args = {"-o", "ok.h", "-H", "ok.bmp"},
     .status = 1,
     .err = Says("ok.bmp", "ok.h: the same file for the C text and the header\n")},
    {.what = "usage: -t takes no separate argument; a picture named like a texture gets a hint",
     .args = {"-o", "x.c", "-t", "x.tex", "ok.bmp"},
     .status = 2,
     .err = Usage("x.tex: not a picture; to name the texture write --tex=x.tex")},
    {.what = "usage: a picture named like a C file gets a hint",
     .args = {"ok.bmp", "sub/out.h"},
     .status = 2,
     .err = Usage("sub/out.h: not a picture; to name the header write --header=sub/out.h")},
    {.what = "usage: no picture", .status = 2, .err = Usage("missing picture operand")},
    {.what = "usage: -o with several pictures",
     .args = {"-o", "x.c", "ok.bmp", "wide.bmp"},
     .status = 2,
     .err = Usage("option '--output' takes a single picture")},
    {.what = "usage: -n with several pictures",
     .args = {"--name=x", "ok.bmp", "wide.bmp"},
     .status = 2,
     .err = Usage("option '--name' takes a single picture")},
    {.what = "usage: --tex=FILE with several pictures",
     .args = {"--tex=x.tex", "ok.bmp", "wide.bmp"},
     .status = 2,
     .err = Usage("option '--tex=FILE' takes a single picture")},
    {.what = "usage: unknown long option",
     .args = {"--bogus", "ok.bmp"},
     .status = 2,
     .err = Usage("unrecognized option '--bogus'")},
    {.what = "usage: unknown short option in a cluster",
     .args = {"-fx", "ok.bmp"},
     .status = 2,
     .err = Usage("invalid option -- 'x'")},
    {.what = "usage: missing argument",
     .args = {"ok.bmp", "-o"},
     .status = 2,
     .err = Usage("option requires an argument -- 'o'")},
    {.what = "usage: missing argument of a long option",
     .args = {"ok.bmp", "--name"},
     .status = 2,
     .err = Usage("option '--name' requires an argument")},
    {.what = "usage: argument to a flag",
     .args = {"--force=yes", "ok.bmp"},
     .status = 2,
     .err = Usage("option '--force' doesn't allow an argument")},
    {.what = "usage: both outputs to standard output",
     .args = {"-o", "-", "-t-", "ok.bmp"},
     .status = 2,
     .err = Usage("only one of '--output' and '--tex' can write to standard output")},
    {.what = "usage: the header and the C text to standard output",
     .args = {"-o", "-", "--header=-", "ok.bmp"},
     .status = 2,
     .err = Usage("only one of '--output', '--tex' and '--header' can write to standard output")},
    {.what = "usage: the header's default name when the C text goes to standard output",
     .args = {"-o", "-", "-H", "ok.bmp"},
     .status = 2,
     .err = Usage("option '--header' needs a file name when the C text goes to standard output")},
    {.what = "usage: --header=FILE with several pictures",
     .args = {"--header=x.h", "ok.bmp", "wide.bmp"},
     .status = 2,
     .err = Usage("option '--header=FILE' takes a single picture")},
    {.what = "usage: an array name that is no identifier",
     .args = {"-n", "my tex", "ok.bmp"},
     .status = 2,
     .err = Usage(
         "invalid array name 'my tex': it contains ' ', which cannot stand in a C identifier")},
    {.what = "usage: unknown format",
     .args = {"-F", "rgb", "ok.bmp"},
     .status = 2,
     .err = Usage("invalid format 'rgb'; the formats are rgb888, bgr888, rgba8888, bgra8888, "
                  "argb8888, rgb565, rgb555, argb4444, l8, l1, l2, l4, a1, a2, a4, a8, i1, i2, "
                  "i4, i8, bgrx8888, argb8565, rgb565a8")},
    {.what = "usage: unknown byte order",
     .args = {"--byte-order=middle", "ok.bmp"},
     .status = 2,
     .err = Usage("invalid byte order 'middle'; it is 'little' or 'big'")},
    {.what = "usage: unknown style",
     .args = {"--style=xxd", "ok.bmp"},
     .status = 2,
     .err = Usage("invalid style 'xxd'; the styles are array, string, words, window, object, asm, "
                  "lvgl, lvgl8")},
    {.what = "usage: unknown target",
     .args = {"-s", "object", "--target=mips", "ok.bmp"},
     .status = 2,
     .err = Usage("invalid target 'mips'; the targets are x86_64, i386, aarch64, arm, riscv64, "
                  "riscv32, arm-none-eabi, riscv32-none-elf")},
    {.what = "usage: --target without the object style",
     .args = {"-s", "asm", "--target=arm", "ok.bmp"},
     .status = 2,
     .err = Usage("option '--target' needs style 'object'")},
    {.what = "usage: --static with the object style",
     .args = {"-s", "object", "--static", "ok.bmp"},
     .status = 2,
     .err =
         Usage("option '--static' does not go with style 'object': the linker places the array")},
    {.what = "usage: the assembler file's texture to standard output",
     .args = {"-s", "asm", "-t-", "ok.bmp"},
     .status = 2,
     .err = Usage("style 'asm' needs the texture in a file, which the assembler file reads")},
    {.what = "usage: --static with the window's text",
     .args = {"--static", "ok.bmp"},
     .status = 2,
     .err = Usage("option '--static' needs another style than window")},
    {.what = "usage: --align with the window's text",
     .args = {"--align=16", "ok.bmp"},
     .status = 2,
     .err = Usage("option '--align' needs another style than window")},
    {.what = "usage: an alignment that is no power of two",
     .args = {"-s", "array", "--align=24", "ok.bmp"},
     .status = 2,
     .err = Usage("invalid alignment '24'; it is a power of two from 1 to 4096")},
    {.what = "usage: an alignment beyond the largest",
     .args = {"-s", "array", "--align=8192", "ok.bmp"},
     .status = 2,
     .err = Usage("invalid alignment '8192'; it is a power of two from 1 to 4096")},
    {.what = "usage: an alignment that is no number",
     .args = {"-s", "array", "--align=16x", "ok.bmp"},
     .status = 2,
     .err = Usage("invalid alignment '16x'; it is a power of two from 1 to 4096")},
    {.what = "--help",
     .args = {"--help", "missing.bmp"},
     .stdoutStart = "Usage: quorvin-cli [OPTION]... PICTURE...\n"},
    {.what = "--version", .args = {"-V"}, .stdoutStart = "quorvin-cli (Quorvin v 0.6.0.en)\n"},
};

TEST_F(CliTest, ConvertsLikeTheWindow) {
    // The snapshot holds only the fixture's pictures. It is the state each case returns to.
    const std::set<std::string> pictures = Entries();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // These are written before the snapshot below, so they count as expected entries whether
        // or not the run writes them.
        for (const char* file : c.existing)
            plain::WriteBytes(Path(file), kOld);
        // The written outputs are added to this set in the loop below, so the final comparison
        // also catches stray files, such as a temporary file left behind by a write.
        std::set<std::string> expectedEntries = Entries();

        // The window's text, which these cases compare with.
        const CliRun run = Run(plain::Args{"-s", "window"} + c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        // A case with toStdout needs the whole of standard output to match. The other cases only
        // check a prefix, which lets --help and --version be tested without fixing their full
        // text.
        if (c.toStdout) {
            EXPECT_TRUE(run.out == Expected(*c.toStdout)) << "standard output differs";
        } else {
            EXPECT_TRUE(run.out.starts_with(c.stdoutStart)) << run.out;
        }

        for (const Output& output : c.written) {
            expectedEntries.insert(output.file);
            // EXPECT_TRUE with == keeps gtest from printing kilobytes of C text when they differ.
            EXPECT_TRUE(plain::ReadBytes(Path(output.file)) == Expected(output))
                << output.file << " differs from what the window writes";
        }
        // Any entry beyond the snapshot and the listed outputs fails here. This includes a C file
        // written before its texture failed.
        EXPECT_EQ(Entries(), expectedEntries);
        // Existing files that are not outputs of the run must still hold kOld. For example, in "an
        // existing texture keeps the C file…", ok.tex is refused and left as it was.
        for (const char* file : c.existing)
            if (std::none_of(c.written.begin(), c.written.end(),
                             [&](const Output& o) { return std::strcmp(o.file, file) == 0; })) {
                EXPECT_EQ(plain::ReadBytes(Path(file)), kOld) << file;
            }

        // Removes the outputs and the kOld files, but keeps the pictures for the next case.
        RemoveAllBut(pictures);
    }
}

// A file size limit (8 KB) makes writing fail part-way, and standard error
// names the system's reason for each file: the picture that fits is
// converted, the one that does not leaves neither a partial file nor a
// damaged old one.
TEST_F(CliTest, AFailedWriteKeepsTheOldFile) {
    // ok.bmp gives 4.5 KB of C text and 768 bytes of texture, big.bmp 60 KB and 12 KB.
    plain::WriteBmp(Path("big.bmp"), plain::Noise(64, 64, 7), 64);
    // The first pass writes new files. The second pass puts kOld into big.c and big.tex first, to
    // check that a failed write leaves the old content intact.
    for (const bool old : {false, true}) {
        SCOPED_TRACE(old ? "over an old file" : "new file");
        if (old) {
            plain::WriteBytes(Path("big.c"), kOld);
            plain::WriteBytes(Path("big.tex"), kOld);
        }
        // Taken after the kOld files exist, so they are part of what must remain.
        const std::set<std::string> before = Entries();
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
        // process. "ulimit -f 8" counts 1024-byte blocks, which makes 8 KB. exec then replaces the
        // shell with the CLI, which receives the remaining arguments. -f lets the second pass
        // replace the old files.
        const CliRun run =
            plain::RunProcess("/bin/bash",
                              {"-c", "trap '' XFSZ; ulimit -f 8; exec \"$0\" \"$@\"",
                               plain::CliPath(), "-s", "window", "-f", "-t", "ok.bmp", "big.bmp"},
                              Dir());
        EXPECT_EQ(run.status, 1);
        const std::string tooLarge = std::string(std::strerror(EFBIG)) + "\n";
        // Both of big.bmp's outputs are over 8 KB, and both are reported, so the texture is still
        // attempted after the C text fails. ok.bmp's outputs fit and produce no message.
        EXPECT_EQ(run.err,
                  Says("big.bmp", "big.c: " + tooLarge) + Says("big.bmp", "big.tex: " + tooLarge));
        std::set<std::string> expected = before;
        // No partial big.c or big.tex may be left behind in the new-file pass.
        expected.insert({"ok.c", "ok.tex"});
        EXPECT_EQ(Entries(), expected);
        // ok.bmp is converted in full despite big.bmp's failure in the same run.
        EXPECT_TRUE(plain::ReadBytes(Path("ok.c")) == ExpectedCode(Path("ok.bmp"), "ok"));
        if (old) {
            EXPECT_EQ(plain::ReadBytes(Path("big.c")), kOld);
            EXPECT_EQ(plain::ReadBytes(Path("big.tex")), kOld);
        }
        // Returns to the state of this pass's snapshot, so in the second pass the kOld files go as
        // well.
        RemoveAllBut(before);
    }
}

} // namespace

namespace {

// These runs give no -s, so the CLI uses its default array style. The expected header is built
// from the window's request with only the style switched to match.
quorvin::CodeRequest ArrayRequest(std::string_view name) {
    quorvin::CodeRequest request = quorvin::WindowRequest(name);
    request.style = quorvin::CodeStyle::Array;
    return request;
}

// Where the header goes, and what it holds; a header that cannot be written
// fails the picture and leaves the other outputs written.
TEST_F(CliTest, HeaderBesideTheCFile) {
    struct Case {
        std::vector<std::string> args;
        std::set<std::string> written;
        int status = 0;
        std::string err = {};
    };
    // The dot in the folder name checks that the header's name takes an extension only from the
    // file name. "out.v1/noext" gives "out.v1/noext.h", not "out.h".
    fs::create_directory(Path("out.v1"));
    // Each case lists every file it expects, including the C file and texture. The last case fails
    // only on its header, in a missing folder, while ok.c and ok.tex are still written.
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
    // Runs without "-s window", unlike kCases, so the default array style applies.
    for (const auto& [args, written, status, err] : cases) {
        SCOPED_TRACE(plain::Join(args));
        const CliRun run = Run(args);
        EXPECT_EQ(run.status, status);
        EXPECT_EQ(run.err, err);
        std::set<std::string> expected = before;
        expected.insert(written.begin(), written.end());
        EXPECT_EQ(Entries(), expected);
        // Every header written in these cases holds the same text for a 16 x 16 picture named ok,
        // whatever the header's file is called.
        for (const std::string& file : written)
            if (file.ends_with(".h")) {
                EXPECT_EQ(plain::ReadBytes(Path(file)),
                          quorvin::HeaderText(16, 16, ArrayRequest("ok")));
            }
        RemoveAllBut(before);
    }
}

} // namespace

namespace {

// The object and assembler styles' files under their default names: NAME.o;
// NAME.s with the texture NAME.tex that it reads, always written; the header
// NAME.h as for the C text. The link tests (tests/link) check what they hold.
TEST_F(CliTest, ObjectAndAssemblerFilesUnderTheirDefaultNames) {
    const std::set<std::string> pictures = Entries();
    // Lists only what the runs added, which is the entries beyond the fixture's pictures.
    const auto written = [&] {
        std::set<std::string> entries = Entries();
        for (const std::string& picture : pictures)
            entries.erase(picture);
        return entries;
    };
    CliRun run = Run({"-s", "object", "-H", "ok.bmp"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The object style writes ok.o instead of ok.c, and -H still adds the header.
    EXPECT_EQ(written(), (std::set<std::string>{"ok.o", "ok.h"}));
    // The output starts with the ELF magic bytes. Its content is checked by the link tests.
    EXPECT_TRUE(plain::ReadBytes(Path("ok.o"))
                    .starts_with("\x7F"
                                 "ELF"));
    // Cleared so that the asm run's outputs can be listed on their own.
    RemoveAllBut(pictures);
    run = Run({"-s", "asm", "ok.bmp"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The texture is written without -t, because the assembler file reads it.
    EXPECT_EQ(written(), (std::set<std::string>{"ok.s", "ok.tex"}));
    EXPECT_EQ(plain::ReadBytes(Path("ok.tex")), ExpectedTexture(Path("ok.bmp")));
    // The .incbin takes the texture from offset 0 for its whole length. For ok.bmp that is 768
    // bytes, the size of the ok.tex checked just above.
    EXPECT_NE(plain::ReadBytes(Path("ok.s")).find("\t.incbin \"ok.tex\", 0, 768\n"),
              std::string::npos);
}

} // namespace
