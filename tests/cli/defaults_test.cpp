// quorvin-cli's defaults and the options for embedding: the array style by
// default, names in any letter case, the words style, --attribute and
// --output-dir, each run as a process and, where it writes C, compiled.

#include "support/BmpBytes.h"
#include "support/Spawn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string Cli() {
    const char* cli = std::getenv("QUORVIN_CLI");
    return cli ? cli : "";
}

std::string Compiler(const char* language) {
    const char* cc = std::getenv("QUORVIN_CC");
    const std::string c = cc ? cc : "cc";
    return std::string(language) == "c++" ? (c.ends_with("clang") ? "clang++" : "g++") : c;
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A 24-bit BMP of width x height whose pixels (0xRRGGBB) vary in every channel.
std::string Picture(int width, int height) {
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(std::uint32_t((x * 37 + y * 11) & 0xFF) << 16 |
                             std::uint32_t((x * 5 + y * 71) & 0xFF) << 8 |
                             std::uint32_t((x * y * 13 + 7) & 0xFF));
    bmpbytes::Dib dib;
    dib.width = width;
    dib.height = height;
    dib.data = bmpbytes::Rows(pixels, width, 24);
    return bmpbytes::BmpFile(dib);
}

class DefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("quorvin-defaults-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        Write(dir_ / "pic.bmp", Picture(16, 8));
        Write(dir_ / "two.bmp", Picture(8, 8));
    }
    void TearDown() override { fs::remove_all(dir_); }

    fixtures::Spawned Run(std::vector<std::string> args) const {
        args.insert(args.begin(), Cli());
        return fixtures::Spawn(args, {.folder = dir_.string()});
    }
    // Runs a shell command in the sandbox; its exit status.
    fixtures::Spawned Shell(const std::string& command) const {
        return fixtures::Spawn({"/bin/sh", "-c", command}, {.folder = dir_.string()});
    }

    fs::path dir_;
};

// The default C file is the array style: const, LF line ends, a final line
// end, no blank at the end of a line; names of formats, styles and byte
// orders are read in any letter case.
TEST_F(DefaultsTest, ArrayStyleByDefaultInAnyLetterCase) {
    ASSERT_EQ(Run({"-t", "pic.bmp"}).status, 0);
    const std::string code = Read(dir_ / "pic.c");
    EXPECT_NE(code.find("const unsigned char pic[] = {\n"), std::string::npos) << code;
    EXPECT_EQ(code.find('\r'), std::string::npos);
    EXPECT_TRUE(code.ends_with("\n"));
    EXPECT_EQ(code.find(" \n"), std::string::npos);
    EXPECT_EQ(Shell("git diff --no-index --check /dev/null pic.c >/dev/null").status, 1)
        << "git diff --check finds whitespace faults"; // 1: differences, no faults (2 or 3)

    const struct {
        std::vector<std::string> upper, lower;
    } cases[] = {
        {{"-F", "RGB565", "-s", "Array", "--byte-order=BIG"},
         {"-F", "rgb565", "-s", "array", "--byte-order=big"}},
        {{"--format=L8", "--style=STRING"}, {"--format=l8", "--style=string"}},
        {{"-F", "Bgra8888", "-s", "WORDS"}, {"-F", "bgra8888", "-s", "words"}},
    };
    for (const auto& [upper, lower] : cases) {
        SCOPED_TRACE(upper[1]);
        auto args = upper;
        args.insert(args.end(), {"-f", "-o", "upper.c", "pic.bmp"});
        ASSERT_EQ(Run(args).status, 0);
        args = lower;
        args.insert(args.end(), {"-f", "-o", "lower.c", "pic.bmp"});
        ASSERT_EQ(Run(args).status, 0);
        EXPECT_EQ(Read(dir_ / "upper.c"), Read(dir_ / "lower.c"));
    }
}

// -s words: whole pixels as uint16_t or uint32_t, compiled as C and C++,
// each word equal to the texture's bytes of that pixel read as the format
// names them (16-bit words stored little-endian, 32-bit formats byte by
// byte, the first byte highest).
TEST_F(DefaultsTest, WordsAreWholePixelsAsTheTextureHoldsThem) {
    for (const char* format :
         {"rgb565", "rgb555", "argb4444", "rgba8888", "bgra8888", "argb8888"}) {
        for (const char* language : {"c", "c++"}) {
            SCOPED_TRACE(std::string(format) + " " + language);
            ASSERT_EQ(Run({"-f", "-s", "words", "-F", format, "-H", "-t", "pic.bmp"}).status, 0);
            Write(dir_ / "main.c", R"(#include "pic.h"
#include <stdio.h>
int main(void) {
    for (unsigned i = 0; i < pic_SIZE / sizeof pic[0]; ++i)
        printf("%lx\n", (unsigned long)pic[i]);
    return 0;
}
)");
            const std::string cc = Compiler(language);
            const std::string lang = std::string(" -x ") + language + " ";
            const auto built = Shell(cc + " -Wall -Wextra -Werror" + lang + "main.c" + lang +
                                     "pic.c -o words && ./words");
            ASSERT_EQ(built.status, 0) << built.err;

            const std::string texture = Read(dir_ / "pic.tex");
            const bool wide = std::string(format).ends_with("8888");
            std::string expected;
            for (std::size_t i = 0; i + (wide ? 4 : 2) <= texture.size(); i += wide ? 4 : 2) {
                const auto b = [&](std::size_t k) {
                    return unsigned(std::uint8_t(texture[i + k]));
                };
                const unsigned long word =
                    wide ? (unsigned long)b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3)
                         : (unsigned long)(b(0) | b(1) << 8);
                char text[16];
                std::snprintf(text, sizeof text, "%lx\n", word);
                expected += text;
            }
            EXPECT_EQ(built.out, expected);
        }
    }
    const auto refused = Run({"-s", "words", "-F", "rgb888", "pic.bmp"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("style 'words' takes a 16 or 32-bit format, not 'rgb888'"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(Run({"-s", "words", "-F", "rgb565", "--byte-order=big", "pic.bmp"}).status, 2);
}

// --attribute lands in the definition of every C style: a section attribute
// puts the array into that section.
TEST_F(DefaultsTest, AttributeInEveryStyle) {
    for (const char* style : {"array", "string", "words"}) {
        SCOPED_TRACE(style);
        ASSERT_EQ(Run({"-f", "-s", style, "-F", "rgb565",
                       "--attribute=__attribute__((section(\".qv_pixels\"), used))", "pic.bmp"})
                      .status,
                  0);
        const auto built =
            Shell(Compiler("c") + " -c -Wall -Wextra -Werror pic.c -o pic.o && "
                                  "objdump -t pic.o | grep -E '\\.qv_pixels.* pic$'");
        EXPECT_EQ(built.status, 0) << built.err << built.out;
    }
    const auto refused = Run({"-s", "window", "--attribute=PROGMEM", "pic.bmp"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("option '--attribute' needs another style than window"),
              std::string::npos);
}

// -d puts every output of every picture into the folder under its default
// name; a folder that is missing, or an output named besides, is a usage error.
TEST_F(DefaultsTest, OutputDirTakesABatch) {
    fs::create_directory(dir_ / "out");
    const auto run = Run({"-d", "out", "-t", "-H", "pic.bmp", "two.bmp"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(dir_ / "out"))
        written.push_back(entry.path().filename().string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written,
              (std::vector<std::string>{"pic.c", "pic.h", "pic.tex", "two.c", "two.h", "two.tex"}));
    EXPECT_FALSE(fs::exists(dir_ / "pic.c"));

    const struct {
        std::vector<std::string> args;
        std::string message;
    } refused[] = {
        {{"-d", "missing", "pic.bmp"},
         "option '--output-dir': missing is not a folder (it does not exist; make it first)"},
        {{"-d", "pic.bmp", "two.bmp"}, "option '--output-dir': pic.bmp is not a folder"},
        {{"-d", "out", "-o", "x.c", "pic.bmp"},
         "option '--output-dir' names the outputs itself; drop '--output'"},
        {{"-o", "out/", "pic.bmp"},
         "option '--output': out/ is a folder; --output-dir=out/ writes every output into it"},
        {{"--tex=out/", "pic.bmp"},
         "option '--tex': out/ is a folder; --output-dir=out/ writes every output into it"},
    };
    for (const auto& [args, message] : refused) {
        SCOPED_TRACE(message);
        const auto failed = Run(args);
        EXPECT_EQ(failed.status, 2);
        EXPECT_EQ(failed.err,
                  "quorvin-cli: " + message + "\nTry 'quorvin-cli --help' for more information.\n");
    }
}

} // namespace
