// quorvin-cli writes byte for byte what the window saves for the same picture
// and array name, under the file names the window proposes, wherever the
// window's name is a C identifier (quorvin-cli makes any other one into one).
#include "GuiFixture.h"
#include "support/CliProcess.h"

#include <QLineEdit>

namespace {

struct Case {
    const char* file;
    QImage image;
    const char* edited; // the name typed into the window and given with -n, or none
};

TEST_F(GuiTest, CliWritesWhatTheWindowSaves) {
    const std::vector<Case> cases = {
        {"wood floor.bmp", fixtures::NoiseImage(32, 32, 1), nullptr},
        {"caf\u00E9 old.bmp", fixtures::NoiseImage(64, 32, 2), nullptr}, // not square
        {"x_tar.BMP", fixtures::NoiseImage(8, 8, 3), nullptr},
        {"pic.bmp", fixtures::NoiseImage(16, 16, 4), "my_tex"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [file, image, edited] = cases[i];
        SCOPED_TRACE(file);
        const QString picture = Path(QString::fromUtf8(file));
        LoadImage(image, QString::fromUtf8(file));
        if (edited)
            Control<QLineEdit>("LEDIT_ValName")->setText(QString::fromUtf8(edited));
        Click("BtnConvert");
        const QString gui = Path(QStringLiteral("gui%1").arg(i));
        dialogs.saveAnswers.push_back(gui + ".c");
        Click("BtnSave");
        dialogs.saveAnswers.push_back(gui + ".tex");
        Click("BtnSaveToBin");
        ASSERT_GE(dialogs.saveRequests.size(), 2u);
        const QString proposedC = dialogs.saveRequests.rbegin()[1].fileName;
        const QString proposedTex = dialogs.saveRequests.rbegin()[0].fileName;

        const QString folder = Path(QStringLiteral("cli%1").arg(i));
        ASSERT_TRUE(QDir().mkpath(folder));
        QStringList args{"-s", "window", "-t", picture};
        if (edited)
            args << "-n" << QString::fromUtf8(edited);
        const fixtures::CliRun run = fixtures::RunCli(args, folder);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();

        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList({proposedC, proposedTex}));
        const QByteArray guiC = fixtures::ReadBytes(gui + ".c");
        EXPECT_FALSE(guiC.isEmpty());
        EXPECT_TRUE(fixtures::ReadBytes(folder + '/' + proposedC) == guiC) << "C text differs";
        EXPECT_TRUE(fixtures::ReadBytes(folder + '/' + proposedTex) ==
                    fixtures::ReadBytes(gui + ".tex"))
            << "texture differs";
    }
}

// A 0 x 0 picture: the window saves its text, quorvin-cli refuses it, since
// an empty array is not valid C for a build to compile.
TEST_F(GuiTest, CliRefusesTheEmptyPictureTheWindowSaves) {
    const QString picture = fixtures::WriteBytes(Path(QStringLiteral("empty.bmp")), {});
    Load(picture);
    Click("BtnConvert");
    dialogs.saveAnswers.push_back(Path(QStringLiteral("gui.c")));
    Click("BtnSave");
    EXPECT_FALSE(fixtures::ReadBytes(Path(QStringLiteral("gui.c"))).isEmpty());

    const QString folder = Path(QStringLiteral("cli"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const fixtures::CliRun run = fixtures::RunCli({"-s", "window", "-t", picture}, folder);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.toStdString(), "quorvin-cli: " + picture.toStdString() + ": empty picture\n");
    EXPECT_TRUE(QDir(folder).isEmpty());
}

} // namespace
