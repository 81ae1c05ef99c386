// The C source file, the clipboard and the texture file, through the windows.
#include "GuiFixture.h"

#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>

#include <csignal>
#include <sys/resource.h>

// Each test queues answers in the fake dialogs and then clicks buttons; every dialog a click opens
// takes the next queued answer in order, and every request and box is recorded for the checks.
class ExportTest : public GuiTest {
protected:
    // Loads and converts a picture; returns the text.
    std::string Converted(const QImage& image, const QString& name = QStringLiteral("pic.bmp")) {
        // Converted loads the picture and converts it in one step, then returns the generated text
        // for comparison with what reaches files and the clipboard.
        LoadImage(image, name);
        Click("BtnConvert");
        return std::string(form->Code().Text());
    }

    // Queues the path the save dialog returns and, only when given, the answer to the overwrite
    // question, so no stray answer is left queued for a later dialog.
    void SaveC(const QString& path, std::optional<bool> overwrite = {}) {
        dialogs.saveAnswers.push_back(path);
        if (overwrite)
            dialogs.yesNoAnswers.push_back(*overwrite);
        // The click consumes the queued answers: first the save dialog's path, then the yes/no
        // answer if the target exists.
        Click("BtnSave");
    }

    void SaveTex(const QString& path, std::optional<bool> overwrite = {}) {
        dialogs.saveAnswers.push_back(path);
        if (overwrite)
            dialogs.yesNoAnswers.push_back(*overwrite);
        Click("BtnSaveToBin");
    }

    // Lists files and directories without the dot entries, so a test can see exactly what a save
    // left behind.
    QStringList Files() const {
        return QDir(Dir()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    }

    static std::string Bytes(const QString& path) {
        return fixtures::ReadBytes(path).toStdString();
    }
};

TEST_F(ExportTest, SavesExactlyTheTextUnderTheDialogsSettings) {
    // The space in "wood floor.bmp" turns into an underscore in the proposed name "wood_floor.c".
    const std::string text = Converted(fixtures::NoiseImage(16, 16), "wood floor.bmp");
    SaveC(Path("out.c"));
    ASSERT_EQ(dialogs.saveRequests.size(), 1u);
    const SaveDialogSettings& shown = dialogs.saveRequests[0];
    EXPECT_EQ(shown.fileName, "wood_floor.c");
    EXPECT_EQ(shown.filter, "C file|*.c|CPP file|*.cpp");
    EXPECT_EQ(shown.defaultExt, "c");
    EXPECT_EQ(shown.title, "Save C file as ...");
    EXPECT_EQ(Bytes(Path("out.c")), text);
    // The size equals CodeLen, so nothing beyond the text, such as a terminator, is written.
    EXPECT_EQ(QFileInfo(Path("out.c")).size(), form->Code().CodeLen());
    EXPECT_TRUE(text.ends_with("};"));

    SaveC(Path("out.cpp"));
    EXPECT_EQ(Bytes(Path("out.cpp")), text) << "the extension changes nothing";
    // TakeBoxes returns only the boxes shown since the last call, so an empty result means the
    // saves showed none.
    EXPECT_TRUE(dialogs.TakeBoxes().empty()) << "no success report";
}

TEST_F(ExportTest, ProposesTheNameAsTheEditShowsIt) {
    // The generated text keeps the name from conversion time, "wood", while the proposed file
    // names follow the edit as it is at save time.
    const std::string text = Converted(fixtures::SolidImage(8, 8, 1), "wood.bmp");
    auto* name = Control<QLineEdit>("LEDIT_ValName");
    name->setText("renamed");
    SaveC(Path("a.c"));
    SaveTex(Path("a.tex"));
    name->setText("");
    SaveC(Path("b.c"));
    SaveTex(Path("b.tex"));
    ASSERT_EQ(dialogs.saveRequests.size(), 4u);
    EXPECT_EQ(dialogs.saveRequests[0].fileName, "renamed.c");
    EXPECT_EQ(dialogs.saveRequests[1].fileName, "renamed.tex");
    // An empty edit proposes just the extension, ".c", with nothing in front.
    EXPECT_EQ(dialogs.saveRequests[2].fileName, ".c");
    EXPECT_EQ(dialogs.saveRequests[3].fileName, ".tex");
    EXPECT_EQ(Bytes(Path("a.c")), text) << "the file keeps the converted text";
    EXPECT_NE(text.find("unsigned char wood[]"), std::string::npos);
}

TEST_F(ExportTest, TheLastAcceptedFilterEntryStaysSelected) {
    Converted(fixtures::SolidImage(8, 8, 1));
    // Only the first save dialog is answered with filter entry 2; the later requests show whether
    // that choice is remembered.
    dialogs.saveFilterAnswers.push_back(2);
    SaveC(Path("x.cpp"));
    SaveC(Path("y.cpp"));
    SaveTex(Path("z.tex"));
    ASSERT_EQ(dialogs.saveRequests.size(), 3u);
    EXPECT_EQ(dialogs.saveRequests[0].filterIndex, 1);
    EXPECT_EQ(dialogs.saveRequests[1].filterIndex, 2);
    // The texture dialog is also offered entry 2, although its filter string holds a single entry.
    EXPECT_EQ(dialogs.saveRequests[2].filterIndex, 2);
    EXPECT_EQ(dialogs.saveRequests[2].filter, "TEX file|*.tex");
    EXPECT_EQ(dialogs.saveRequests[2].defaultExt, "tex");
    EXPECT_EQ(dialogs.saveRequests[2].title, "Save TEX file as ...");
}

TEST_F(ExportTest, AsksBeforeReplacingAFile) {
    const std::string text = Converted(fixtures::SolidImage(8, 8, 1));
    // The old content is twice as long as the new text, so a write that did not truncate would
    // leave a visible tail.
    const std::string old(text.size() * 2, 'o'); // longer than the new text
    for (const char* name : {"c.c", "t.tex"})
        fixtures::WriteBytes(Path(name), QByteArray::fromStdString(old));
    // The fake records each box as kind, title and text joined with '|'.
    const std::string ask = "ask|Exists File!|Do you want to overwrite file ?";

    SaveC(Path("c.c"), false);
    SaveTex(Path("t.tex"), false);
    EXPECT_EQ(dialogs.TakeBoxes(), (std::vector<std::string>{ask, ask}));
    EXPECT_EQ(Bytes(Path("c.c")), old);
    EXPECT_EQ(Bytes(Path("t.tex")), old);

    SaveC(Path("c.c"), true);
    SaveTex(Path("t.tex"), true);
    EXPECT_EQ(dialogs.TakeBoxes(), (std::vector<std::string>{ask, ask}));
    EXPECT_EQ(Bytes(Path("c.c")), text) << "replaced whole, no tail";
    // 8 by 8 pixels at 3 bytes each give 8 * 8 * 3 = 192 bytes.
    EXPECT_EQ(Bytes(Path("t.tex")).size(), 192u);
}

TEST_F(ExportTest, CancelTouchesNothing) {
    Converted(fixtures::SolidImage(8, 8, 1));
    dialogs.saveAnswers.push_back(std::nullopt);
    Click("BtnSave");
    dialogs.saveAnswers.push_back(std::nullopt);
    Click("BtnSaveToBin");
    EXPECT_TRUE(dialogs.TakeBoxes().empty());
    EXPECT_EQ(Files(), QStringList{"pic.bmp"});
}

// The three paths fail in different ways: a directory that does not exist, a directory in the
// file's place, and an existing file that cannot be replaced; only the last exists as a file, so
// only it raises the question first.
TEST_F(ExportTest, FileThatCannotBeCreatedGetsTheWriteFailureMessage) {
    Converted(fixtures::SolidImage(8, 8, 1));
    QDir(Dir()).mkdir("folder.c");
    const std::string failure = "message|error!|Error currupted while writing file";
    const std::string ask = "ask|Exists File!|Do you want to overwrite file ?";
    struct Case {
        QString path;
        std::vector<std::string> boxes;
    };
    const std::vector<Case> cases{
        {Path("missing/out.c"), {failure}},
        {Path("folder.c"), {failure}},
        // An existing file the program may not replace, even as root.
        {"/proc/version", {ask, failure}},
    };
    // Read beforehand to prove afterwards that the failed saves left it as it was.
    const QByteArray procVersion = fixtures::ReadBytes("/proc/version");
    for (const auto& [path, boxes] : cases) {
        SaveC(path, true);
        EXPECT_EQ(dialogs.TakeBoxes(), boxes) << path.toStdString();
        SaveTex(path, true);
        EXPECT_EQ(dialogs.TakeBoxes(), boxes) << path.toStdString();
    }
    EXPECT_EQ(fixtures::ReadBytes("/proc/version"), procVersion);
    // Neither the missing directory nor a second entry was created, and folder.c is still the
    // directory made above.
    EXPECT_EQ(Files(), (QStringList{"folder.c", "pic.bmp"}));
}

TEST_F(ExportTest, FailureWhileWritingKeepsTheOldFile) {
    // The roughly 1 MB of text is well past the 64 KiB file size limit set below, so the write
    // must fail partway.
    Converted(fixtures::NoiseImage(256, 256)); // about 1 MB of text
    const QByteArray old("the old content");
    fixtures::WriteBytes(Path("old.c"), old);
    fixtures::WriteBytes(Path("old.tex"), old);

    // The disk "fills up" at 64 KiB.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored just above, a write past RLIMIT_FSIZE fails with an error instead of
    // ending the process.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered, so the saved limits can be put back without privileges.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    SaveC(Path("old.c"), true);
    SaveTex(Path("old.tex"), true);
    // The limit and the signal handler are restored right after the two saves, before any
    // assertion, so later writes of the run are not capped.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    const std::vector<std::string> boxes = dialogs.TakeBoxes();
    // Each save shows two boxes, the overwrite question and then the error, so the errors sit at 1
    // and 3.
    ASSERT_EQ(boxes.size(), 4u);
    for (int i : {1, 3}) {
        // The error box carries the application name as its title and the system's message as its
        // text.
        EXPECT_TRUE(boxes[i].starts_with("error|Quorvin|")) << boxes[i];
        EXPECT_GT(boxes[i].size(), std::string("error|Quorvin|").size()) << "the system's message";
    }
    // A failed write must leave the earlier content whole.
    EXPECT_EQ(fixtures::ReadBytes(Path("old.c")), old);
    EXPECT_EQ(fixtures::ReadBytes(Path("old.tex")), old);
    EXPECT_EQ(Files(), (QStringList{"old.c", "old.tex", "pic.bmp"})) << "no temporary file left";
}

TEST_F(ExportTest, ExportsLeaveLogGaugeAndButtonsAlone) {
    Converted(fixtures::SolidImage(8, 8, 1));
    // Log and button states are taken after conversion, so only the exports themselves are
    // measured.
    const QStringList log = Log();
    const std::string states = States();
    SaveC(Path("a.c"));
    SaveTex(Path("a.tex"));
    Click("BtnCopy2Clipboard");
    EXPECT_EQ(Log(), log);
    EXPECT_EQ(States(), states);
    // The gauge stays at 100 from the conversion.
    EXPECT_EQ(Control<Gauge>("ProgressBar")->Progress(), 100);
    EXPECT_TRUE(dialogs.TakeBoxes().empty());
}

TEST_F(ExportTest, ClipboardHoldsExactlyTheText) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The earlier clipboard data holds HTML and an image, so the test can see that copying
    // replaces every format and not only the text.
    auto* earlier = new QMimeData;
    earlier->setHtml("<b>earlier</b>");
    earlier->setImageData(fixtures::SolidImage(4, 4, 0));
    clipboard->setMimeData(earlier);

    const std::string text = Converted(fixtures::NoiseImage(16, 16));
    Click("BtnCopy2Clipboard");
    EXPECT_EQ(clipboard->text().toStdString(), text);
    EXPECT_FALSE(clipboard->mimeData()->hasHtml()) << "every earlier format is gone";
    EXPECT_FALSE(clipboard->mimeData()->hasImage());
    // A second copy gives the same text, so copying does not use up or change the converted text.
    Click("BtnCopy2Clipboard");
    EXPECT_EQ(clipboard->text().toStdString(), text);
}

TEST_F(ExportTest, TextureHoldsTheRgbBytesRowsFromTheTop) {
    struct Case {
        int w, h;
        std::size_t bytes;
    };
    // The expected sizes are width * height * 3: 8 * 8 * 3 = 192, 16 * 8 * 3 = 384, 1024 * 1024 *
    // 3 = 3145728.
    for (const auto& [w, h, bytes] :
         {Case{8, 8, 192}, Case{16, 8, 384}, Case{1024, 1024, 3145728}}) {
        // Red top-left, blue bottom-right, each row's first pixel its row number.
        const QImage image = fixtures::MakeImage(w, h, [w, h](int x, int y) -> std::uint32_t {
            if (x == 0 && y == 0)
                return 0xFF0000;
            if (x == w - 1 && y == h - 1)
                return 0x0000FF;
            // Shifting y left by 8 puts it in the middle byte of the colour, so in the saved R, G,
            // B triple it is the second byte.
            return x == 0 ? std::uint32_t(y) << 8 : 0x808080;
        });
        LoadImage(image, QStringLiteral("p%1.bmp").arg(w));
        SaveTex(Path(QStringLiteral("p%1.tex").arg(w)));
        const std::string tex = Bytes(Path(QStringLiteral("p%1.tex").arg(w)));
        ASSERT_EQ(tex.size(), bytes) << w << "x" << h;
        // The first triple is the top-left pixel, so rows are written from the top.
        EXPECT_EQ(tex.substr(0, 3), std::string("\xFF\x00\x00", 3));
        EXPECT_EQ(tex.substr(tex.size() - 3), std::string("\x00\x00\xFF", 3));
        for (int y = 1; y < h; ++y)
            ASSERT_EQ(std::uint8_t(tex[std::size_t(y) * w * 3 + 1]), y & 0xFF) << "row " << y;
    }
}

TEST_F(ExportTest, TextureIsAvailableRightAfterALoadAndIgnoresNames) {
    // No conversion happens here: the texture can be saved straight after a load, and 8 * 16 * 3 =
    // 384 bytes.
    LoadImage(fixtures::NoiseImage(8, 16), "n.bmp");
    SaveTex(Path("first.tex"));
    Control<QLineEdit>("LEDIT_ValName")->setText("other name");
    // The name edit and the ".dat" extension do not change the bytes written.
    SaveTex(Path("second.dat"));
    EXPECT_EQ(Bytes(Path("first.tex")).size(), 384u);
    EXPECT_EQ(Bytes(Path("first.tex")), Bytes(Path("second.dat")));

    // The empty BMP loads as 0 by 0, and saving it still creates the file, with no bytes.
    Load(fixtures::WriteBytes(Path("empty.bmp"), {}));
    SaveTex(Path("empty.tex"));
    EXPECT_TRUE(QFileInfo::exists(Path("empty.tex")));
    EXPECT_EQ(QFileInfo(Path("empty.tex")).size(), 0);
}
