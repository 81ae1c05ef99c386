// What quorvin-cli writes for every format, style and row order, compiled
// with its header by gcc and clang as C99 and C++17 with every warning an
// error, linked into a program that writes NAME_SIZE bytes of NAME; those
// bytes must equal the texture file and the bytes an oracle of this test
// computes from the pixels the test wrote into the pictures.

#include "support/BmpBytes.h"
#include "support/PlainFixtures.h"
#include "support/TestPictures.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A picture as the test knows it: 0xAARRGGBB words, rows from the top.
struct Pixels {
    int w = 0, h = 0;
    std::vector<std::uint32_t> px;
    bool alpha = false; // stored with its alpha (else opaque)
};

// ---- the oracle: each format's bytes from its description ----

struct OracleFormat {
    const char* name;
    const char* bytes;         // byte formats: the channel of each byte, in memory order
    const char* bits;          // 16-bit formats: the channel of each bit, highest first ('0': zero)
    unsigned glFormat, glType; // the OpenGL pair (little-endian bytes), or 0
};

constexpr OracleFormat kOracle[] = {
    {"rgb888", "RGB", nullptr, 0x1907, 0x1401},
    {"bgr888", "BGR", nullptr, 0, 0},
    {"rgba8888", "RGBA", nullptr, 0x1908, 0x1401},
    {"bgra8888", "BGRA", nullptr, 0x80E1, 0x1401},
    {"argb8888", "ARGB", nullptr, 0, 0},
    {"rgb565", nullptr, "RRRRRGGGGGGBBBBB", 0x1907, 0x8363},
    {"rgb555", nullptr, "0RRRRRGGGGGBBBBB", 0, 0},
    {"argb4444", nullptr, "AAAARRRRGGGGBBBB", 0, 0},
    {"l8", "L", nullptr, 0x1909, 0x1401},
};

unsigned Channel(std::uint32_t p, char c) {
    const unsigned r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
    switch (c) {
    case 'A':
        return p >> 24;
    case 'R':
        return r;
    case 'G':
        return g;
    case 'B':
        return b;
    default: // 'L'
        return (77 * r + 150 * g + 29 * b + 128) / 256;
    }
}

std::string OracleBytes(const Pixels& pic, const OracleFormat& format, bool bigEndian, bool flip) {
    std::string bytes;
    for (int row = 0; row < pic.h; ++row) {
        const int y = flip ? pic.h - 1 - row : row;
        for (int x = 0; x < pic.w; ++x) {
            const std::uint32_t p = pic.px[std::size_t(y * pic.w + x)];
            if (format.bytes) {
                for (const char* c = format.bytes; *c; ++c)
                    bytes += char(Channel(p, *c));
                continue;
            }
            unsigned word = 0;
            const std::string bits = format.bits;
            for (const char c : std::string("ARGB")) {
                const std::size_t first = bits.find(c);
                if (first == std::string::npos)
                    continue;
                const std::size_t n = bits.find_last_of(c) - first + 1;
                const long scaled = std::lround(Channel(p, c) * double((1 << n) - 1) / 255.0);
                word |= unsigned(scaled) << (15 - bits.find_last_of(c));
            }
            const char lo = char(word & 255), hi = char(word >> 8);
            bytes += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
        }
    }
    return bytes;
}

// ---- pictures written as BMP files by the test ----

// A 24-bit BMP, or with alpha a 32-bit BI_BITFIELDS BMP (V4 header) whose
// masks include alpha; rows from the bottom.
std::string Bmp(const Pixels& pic) {
    if (pic.alpha)
        return bmpbytes::AlphaBmpFile(pic.px, pic.w);
    bmpbytes::Dib dib{.width = pic.w, .height = pic.h, .bits = 24};
    dib.data = bmpbytes::Rows(pic.px, pic.w, dib.bits);
    return bmpbytes::BmpFile(dib);
}

Pixels Noise(int w, int h, std::uint32_t seed) {
    std::mt19937 random(seed);
    Pixels pic{w, h, {}, false};
    for (int i = 0; i < w * h; ++i)
        pic.px.push_back(0xFF000000u | (std::uint32_t(random()) & 0xFFFFFFu));
    return pic;
}

// Every value 0..255 in every channel, so that each rounding is met.
Pixels Ramp() {
    Pixels pic{16, 16, {}, false};
    for (std::uint32_t i = 0; i < 256; ++i)
        pic.px.push_back(0xFF000000u | i << 16 | (255 - i) << 8 | ((i * 7) & 255));
    return pic;
}

Pixels Translucent() {
    Pixels pic = Noise(8, 8, 9);
    pic.alpha = true;
    constexpr std::uint32_t kEdges[] = {0, 255, 128, 127, 1, 254, 8, 247};
    for (std::size_t i = 0; i < pic.px.size(); ++i) {
        const std::uint32_t alpha = i < 8 ? kEdges[i] : std::uint32_t(i * 37 % 256);
        pic.px[i] = (pic.px[i] & 0xFFFFFFu) | alpha << 24;
    }
    return pic;
}

// ---- the cases ----

struct Case {
    std::string name; // the array name, and the files' stem
    const Pixels* pic;
    const OracleFormat* format;
    std::string style;
    bool big = false, flip = false, isStatic = false;
    unsigned align = 0;
};

std::vector<std::string> Args(const Case& c) {
    std::vector<std::string> args{"-q",
                                  "-n",
                                  c.name,
                                  "-o",
                                  c.name + ".c",
                                  "--tex=" + c.name + ".tex",
                                  "-H",
                                  std::string("--format=") + c.format->name,
                                  "--style=" + c.style};
    if (c.big)
        args.push_back("--byte-order=big");
    if (c.flip)
        args.push_back("--flip");
    if (c.isStatic)
        args.push_back("--static");
    if (c.align)
        args.push_back("--align=" + std::to_string(c.align));
    return args;
}

bool SixteenBits(const OracleFormat& format) {
    return format.bits != nullptr;
}

using testpics::Fill;

std::size_t BytesPerPixel(const OracleFormat& format) {
    return format.bytes ? std::strlen(format.bytes) : 2;
}

// The main program: each header's sizes and OpenGL pair checked by the
// preprocessor, NAME_SIZE used as an array size, NAME_SIZE bytes of each
// array written to NAME.out; the string style's final 0 and the alignment
// checked at run time.
std::string MainProgram(const std::vector<Case>& cases) {
    std::string text = "#include <stdio.h>\n#include <string.h>\n#include <stdint.h>\n";
    for (const Case& c : cases) {
        const std::string& n = c.name;
        const std::size_t size = std::size_t(c.pic->w * c.pic->h) * BytesPerPixel(*c.format);
        text += Fill("#include \"{}.h\"\n", {n});
        if (c.isStatic)
            text += Fill("#include \"{}.c\"\n", {n});
        text += Fill(
            "#if {}_WIDTH != {} || {}_HEIGHT != {} || {}_SIZE != {}\n"
            "#error \"{}: sizes\"\n#endif\n",
            {n, std::to_string(c.pic->w), n, std::to_string(c.pic->h), n, std::to_string(size), n});
        if (c.format->glFormat && !c.big)
            text += Fill(
                "#if {}_GL_FORMAT != {} || {}_GL_TYPE != {}\n"
                "#error \"{}: OpenGL pair\"\n#endif\n",
                {n, std::to_string(c.format->glFormat), n, std::to_string(c.format->glType), n});
        else
            text += Fill("#if defined({}_GL_FORMAT) || defined({}_GL_TYPE)\n"
                         "#error \"{}: no OpenGL pair expected\"\n#endif\n",
                         {n, n, n});
        text += Fill("static unsigned char {}_copy[{}_SIZE];\n", {n, n});
    }
    text += R"(
static int dump(const char* file, const unsigned char* data, size_t size, unsigned char* copy) {
    FILE* f = fopen(file, "wb");
    size_t written;
    if (!f)
        return 1;
    memcpy(copy, data, size);
    written = fwrite(copy, 1, size, f);
    return (fclose(f) != 0 || written != size) ? 1 : 0;
}

int main(void) {
    int failed = 0;
)";
    for (const Case& c : cases) {
        const std::string& n = c.name;
        text += Fill("    failed |= dump(\"{}.out\", {}, {}_SIZE, {}_copy);\n", {n, n, n, n});
        if (c.style == "string")
            text += Fill("    if ({}[{}_SIZE] != 0) { puts(\"{}: no final 0\"); failed = 1; }\n",
                         {n, n, n});
        if (c.align)
            text += Fill("    if ((uintptr_t)(const void*){} % {} != 0) "
                         "{ puts(\"{}: not aligned\"); failed = 1; }\n",
                         {n, std::to_string(c.align), n});
    }
    text += "    return failed;\n}\n";
    return text;
}

// Another translation unit: every C file of the window style (`window`) or
// of the others whose array is not static.
std::string DataUnit(const std::vector<Case>& cases, bool window) {
    std::string text;
    for (const Case& c : cases)
        if (!c.isStatic && (c.style == "window") == window)
            text += Fill("#include \"{}.c\"\n", {c.name});
    return text;
}

using OutputTest = plain::SandboxTest;

TEST_F(OutputTest, EveryFormatStyleAndRowOrderCompilesAndHoldsThePixels) {
    struct Compiler {
        const char* program;
        const char* language; // -x
        const char* standard;
    };
    const Compiler compilers[] = {
        {"gcc", "c", "-std=c99"},     {"gcc", "c", "-std=c11"}, // --align through _Alignas
        {"g++", "c++", "-std=c++17"}, {"clang", "c", "-std=c99"}, {"clang++", "c++", "-std=c++17"},
    };

    const Pixels wide = Noise(16, 8, 4);
    const Pixels ramp = Ramp();
    const Pixels translucent = Translucent();
    struct Picture {
        const char* file;
        const Pixels* pic;
    };
    const Picture pictures[] = {
        {"wide.bmp", &wide}, {"ramp.bmp", &ramp}, {"alpha.bmp", &translucent}};
    for (const Picture& p : pictures)
        plain::WriteBytes(Path(p.file), Bmp(*p.pic));

    std::vector<Case> cases;
    const auto add = [&](const Pixels& pic, const OracleFormat& format, const char* style, bool big,
                         bool flip, bool isStatic = false, unsigned align = 0) {
        cases.push_back({Fill("t{}", {std::to_string(cases.size())}), &pic, &format, style, big,
                         flip, isStatic, align});
    };
    for (const Picture& p : pictures) {
        for (const OracleFormat& format : kOracle)
            for (const char* style : {"window", "array", "string"})
                for (const bool flip : {false, true})
                    for (const bool big : {false, true})
                        if (!big || SixteenBits(format))
                            add(*p.pic, format, style, big, flip);
    }
    // static and aligned arrays, alone and together
    add(ramp, kOracle[0], "array", false, false, true);
    add(ramp, kOracle[0], "string", false, true, true);
    add(wide, kOracle[0], "array", false, false, false, 16);
    add(wide, kOracle[5], "string", true, false, false, 4096);
    add(ramp, kOracle[1], "string", false, false, true, 64);
    add(ramp, kOracle[8], "array", false, true, true, 2);

    std::map<const Pixels*, const char*> files;
    for (const Picture& p : pictures)
        files[p.pic] = p.file;
    for (const Case& c : cases) {
        std::vector<std::string> args = Args(c);
        args.push_back(files[c.pic]);
        const fixtures::Spawned run = plain::RunCli(args, Dir());
        ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
    }
    plain::WriteBytes(Path("main.c"), MainProgram(cases));
    plain::WriteBytes(Path("data.c"), DataUnit(cases, false));
    plain::WriteBytes(Path("window.c"), DataUnit(cases, true));

    for (const Compiler& cc : compilers) {
        SCOPED_TRACE(std::string(cc.program) + " " + cc.standard);
        const std::string program = plain::FindExecutable(cc.program);
        ASSERT_FALSE(program.empty()) << cc.program << " is not installed";
        const std::string folder = Path(std::string(cc.program) + cc.standard);
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(std::filesystem::is_directory(folder));
        const std::vector<std::string> flags{"-x",      cc.language, cc.standard,
                                             "-Wall",   "-Wextra",   "-pedantic-errors",
                                             "-Werror", "-I",        Dir()};
        for (const std::string unit : {"main", "data", "window"}) {
            std::vector<std::string> args = flags;
            // The window's text ends without a line end, as the window has
            // always written it; C99 asks for one, and clang says so.
            if (unit == "window" && std::string(cc.program) == "clang")
                args.push_back("-Wno-newline-eof");
            args.insert(args.end(), {"-c", Path(unit + ".c"), "-o", unit + ".o"});
            const fixtures::Spawned run = plain::RunProcess(program, args, folder);
            ASSERT_EQ(run.status, 0) << unit << ": " << run.err.substr(0, 3000);
        }
        const fixtures::Spawned link =
            plain::RunProcess(program, {"main.o", "data.o", "window.o", "-o", "dump"}, folder);
        ASSERT_EQ(link.status, 0) << link.err;
        const fixtures::Spawned dump = plain::RunProcess(folder + "/dump", {}, folder);
        ASSERT_EQ(dump.status, 0) << dump.out;

        for (const Case& c : cases) {
            const std::string expected = OracleBytes(*c.pic, *c.format, c.big, c.flip);
            const std::string texture = plain::ReadBytes(Path(c.name + ".tex"));
            const std::string array = plain::ReadBytes(folder + "/" + c.name + ".out");
            const std::string what =
                Fill("{}: {} {} {}{}{}", {c.name, files[c.pic], c.format->name, c.style,
                                          c.big ? " big" : "", c.flip ? " flip" : ""});
            EXPECT_TRUE(array == expected) << what << ": the array differs from the oracle";
            EXPECT_TRUE(texture == expected) << what << ": the texture differs from the oracle";
        }
    }
}

} // namespace
