// The generated text is C that a real compiler takes, and the array it
// declares holds the picture's red, green and blue bytes, rows from the top.
#include "codegen/CArrayGenerator.h"
#include "intake/PictureLoader.h"
#include "support/PlainFixtures.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace quorvin;

namespace {

// Prints the array's bytes as lower-case hex pairs, then its size.
constexpr char kMain[] = R"(#include <stdio.h>
#include "noise.c"
int main(void) {
    for (unsigned long i = 0; i < sizeof noise; ++i)
        printf("%02x", noise[i]);
    printf(" %lu\n", (unsigned long)sizeof noise);
    return 0;
}
)";

using CompileTest = plain::SandboxTest;

} // namespace

TEST_F(CompileTest, ArrayHoldsThePixelsInRowOrder) {
    const char* cc = std::getenv("QUORVIN_CC");
    if (!cc || !*cc)
        GTEST_SKIP() << "QUORVIN_CC names no C compiler";

    const Picture picture = plain::PictureOf(plain::Noise(16, 8, 42), 16);
    CodeBuffer code;
    code.Allocate(CodeCapacity(picture.Width(), picture.Height(), 5, kCreditText));
    GenerateCode(code, picture.Rows(), "noise", kCreditText);
    plain::WriteBytes(Path("noise.c"), std::string(code.Data(), code.CodeLen()));
    plain::WriteBytes(Path("main.c"), kMain);

    const fixtures::Spawned compiler = plain::RunProcess(
        cc, {"-std=c99", "-Wall", "-Wextra", "-pedantic-errors", "-Werror", "-o", "dump", "main.c"},
        Dir());
    ASSERT_EQ(compiler.status, 0) << compiler.err;

    const fixtures::Spawned dump = plain::RunProcess(Path("dump"), {}, Dir());
    ASSERT_EQ(dump.status, 0);

    std::string expected;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const std::uint32_t argb = picture.Rows().Row(y)[x];
            for (const int shift : {16, 8, 0}) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", unsigned(argb >> shift) & 0xFFu);
                expected += hex;
            }
        }
    EXPECT_EQ(dump.out, expected + " " + std::to_string(16 * 8 * 3) + "\n");
}
