// The generated text is C that a real compiler takes, and the array it
// declares holds the picture's red, green and blue bytes, rows from the top.
#include "codegen/CArrayGenerator.h"
#include "intake/PictureLoader.h"
#include "support/Fixtures.h"

#include <QColor>
#include <QProcess>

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

using CompileTest = fixtures::SandboxTest;

} // namespace

TEST_F(CompileTest, ArrayHoldsThePixelsInRowOrder) {
    const QByteArray cc = qgetenv("QUORVIN_CC");
    if (cc.isEmpty())
        GTEST_SKIP() << "QUORVIN_CC names no C compiler";

    const Picture picture = fixtures::PictureOf(fixtures::NoiseImage(16, 8, 42));
    CodeBuffer code;
    code.Allocate(CodeCapacity(picture.Width(), picture.Height(), 5, kCreditText));
    GenerateCode(code, picture.Rows(), "noise", kCreditText);
    fixtures::WriteBytes(Path("noise.c"), QByteArray(code.Data(), qsizetype(code.CodeLen())));
    fixtures::WriteBytes(Path("main.c"), kMain);

    QProcess compiler;
    compiler.setWorkingDirectory(Dir());
    compiler.start(QString::fromLocal8Bit(cc), {"-std=c99", "-Wall", "-Wextra", "-pedantic-errors",
                                                "-Werror", "-o", "dump", "main.c"});
    ASSERT_TRUE(compiler.waitForFinished(60000));
    ASSERT_EQ(compiler.exitCode(), 0) << compiler.readAllStandardError().toStdString();

    QProcess dump;
    dump.start(Path("dump"), {});
    ASSERT_TRUE(dump.waitForFinished(30000));
    ASSERT_EQ(dump.exitCode(), 0);

    QByteArray expected;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const QColor color = QColor(picture.Rows().Row(y)[x]);
            for (const int component : {color.red(), color.green(), color.blue()})
                expected += QByteArray::number(component + 0x100, 16).mid(1);
        }
    EXPECT_EQ(dump.readAllStandardOutput().toStdString(),
              expected.toStdString() + " " + std::to_string(16 * 8 * 3) + "\n");
}
