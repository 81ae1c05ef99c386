// "Loading Image": the dialog, the loader's errors, the glide, the size tests
// and what an accepted or rejected picture leaves behind.
#include "GuiFixture.h"

#include <QLineEdit>

#include <array>

namespace {

// Records every position a window is moved to.
class MoveRecorder : public QObject {
public:
    // The filter is installed on construction, so every move after this point is recorded.
    explicit MoveRecorder(QWidget* window) { window->installEventFilter(this); }
    std::vector<QPoint> path;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Move)
            path.push_back(static_cast<QWidget*>(watched)->pos());
        // Returning false lets every Move event reach the window as usual.
        return false;
    }
};

// Everything a load can change on the screen; the defaulted == compares all fields, the picture's
// pixels included.
struct Snapshot {
    std::string states;
    QStringList log;
    QString name;
    QPoint formPos, previewPos;
    QSize previewSize;
    bool previewVisible;
    QImage picture;
    bool operator==(const Snapshot&) const = default;
};

} // namespace

class LoadTest : public GuiTest {
protected:
    // The picture is taken from the preview's loaded pixels, so a changed image makes two
    // snapshots differ.
    Snapshot Snap() const {
        return {States(),
                Log(),
                Control<QLineEdit>("LEDIT_ValName")->text(),
                form->pos(),
                textureForm->pos(),
                textureForm->size(),
                textureForm->isVisible(),
                fixtures::ImageOf(textureForm->Loaded())};
    }
};

TEST_F(LoadTest, SizeTestsWarnRejectOrAccept) {
    struct Case {
        int w, h;
        std::vector<std::string> boxes;
        QStringList logTail; // the last lines of the log
        const char* states;
    };
    // The two rejections show that the multiple-of-8 test runs before the maximum-size test: 1030
    // by 1030 is not a multiple of 8 and gets only that error, while 1032 = 129 * 8 is and gets
    // the size error.
    const std::string warning =
        "message|warnning!|It may not works caused difference of texture width and height";
    const std::string granule =
        "message|error!|It must be mutiply of 8th , texture width and height";
    const std::string size = "message|error!|It overed maximum size of texture width or height !";
    // 64 by 30: sides differ, so the warning comes first, then 30 is not a multiple of 8, so a
    // second box rejects it; 2048 by 1024 warns the same way, then fails on size.
    const std::vector<Case> cases{
        {8, 8, {}, {"resolution = 8x8", "Success::Load-BMP", "pic.bmp"}, "11010"},
        {64, 32, {warning}, {"resolution = 64x32", "Success::Load-BMP", "pic.bmp"}, "11010"},
        {64,
         30,
         {warning, granule},
         {"Warnning::Diff.Image.Size", "Fail::Diff.Image.Size"},
         "00000"},
        {30,
         64,
         {warning, granule},
         {"Warnning::Diff.Image.Size", "Fail::Diff.Image.Size"},
         "00000"},
        {1024, 1024, {}, {"resolution = 1024x1024", "Success::Load-BMP", "pic.bmp"}, "11010"},
        {1032, 1032, {size}, {"Fail::WrongSize"}, "00000"},
        {1030, 1030, {granule}, {"Fail::Diff.Image.Size"}, "00000"},
        {2048, 1024, {warning, size}, {"Warnning::Diff.Image.Size", "Fail::WrongSize"}, "00000"},
        {2048, 2048, {size}, {"Fail::WrongSize"}, "00000"},
    };
    for (const auto& [w, h, boxes, logTail, states] : cases) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        // A fresh main window per case starts with an empty log and start states, while the
        // dialogs and the preview window carry over.
        form = std::make_unique<TMForm>(dialogs, *textureForm);
        LoadImage(fixtures::SolidImage(w, h, 0x808080));
        EXPECT_EQ(dialogs.TakeBoxes(), boxes);
        const QStringList log = Log();
        // Only the tail is compared, because a case that warns writes extra lines before its
        // result.
        EXPECT_EQ(log.mid(log.size() - logTail.size()), logTail);
        // logTail.first() is safe because every case lists at least one line.
        if (logTail.first().startsWith("resolution")) {
            EXPECT_EQ(log.size(), 3) << "an accepted picture leaves three lines";
        }
        EXPECT_EQ(States(), states);
        // Even a rejected picture stays loaded in the preview at its own size.
        EXPECT_EQ(textureForm->Loaded().Width(), w);
        EXPECT_EQ(textureForm->Loaded().Height(), h);
    }
}

TEST_F(LoadTest, EmptyBmpFileIsAcceptedAsZeroByZero) {
    Load(fixtures::WriteBytes(Path("empty.bmp"), {}));
    EXPECT_TRUE(dialogs.TakeBoxes().empty());
    // The name edit gets the file name without its extension.
    EXPECT_EQ(Log(), (QStringList{"resolution = 0x0", "Success::Load-BMP", "empty.bmp"}));
    EXPECT_EQ(States(), "11010");
    EXPECT_EQ(Control<QLineEdit>("LEDIT_ValName")->text(), "empty");
}

TEST_F(LoadTest, LoaderErrorsChangeNothing) {
    form->show();
    form->move(300, 200);
    LoadImage(fixtures::SolidImage(16, 16, 0x102030), "first pic.bmp");
    Click("BtnConvert");
    // Drops the boxes from the load and the conversion so that each case counts only its own.
    dialogs.TakeBoxes();
    // The load glides the window to the corner; moving it away again means another glide would
    // show up in the snapshot.
    form->move(120, 60);
    const Snapshot before = Snap();
    const std::string text(form->Code().Text());

    QDir(Dir()).mkdir("folder.bmp");
    // The two BMP files with bad content get the same message; the metafile case checks only that
    // an error box appears, not its text.
    const std::array<std::pair<QString, QString>, 6> cases{{
        {fixtures::WriteBytes(Path("photo.png"), "\x89PNG"),
         "Unknown picture file extension (.png)"},
        {fixtures::WriteBytes(Path("noext"), "BM"), "Unknown picture file extension (.)"},
        {fixtures::WriteBytes(Path("short.bmp"), "BM345678"), "Stream read error."},
        {fixtures::WriteBytes(Path("notbm.bmp"), QByteArray(64, 'x')),
         "Bitmap image is not valid."},
        {fixtures::WriteBytes(
             Path("cut.bmp"),
             fixtures::ReadBytes(fixtures::WriteBmp(Path("whole.bmp"), fixtures::NoiseImage(8, 8)))
                 .left(40)),
         "Bitmap image is not valid."},
        {fixtures::WriteBytes(Path("metafile.WMF"), "whatever"), ""},
    }};
    for (const auto& [path, shown] : cases) {
        SCOPED_TRACE(path.toStdString());
        Load(path);
        const std::vector<std::string> boxes = dialogs.TakeBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].starts_with("error|Quorvin|")) << boxes[0];
        // An empty expected text checks only the box's prefix.
        if (!shown.isEmpty()) {
            EXPECT_EQ(boxes[0], "error|Quorvin|" + shown.toStdString());
        }
        EXPECT_TRUE(Snap() == before);
        EXPECT_EQ(form->Code().Text(), text);
    }
}

// Cancel, a missing file and a directory each leave no box at all and no change.
TEST_F(LoadTest, CancelAndMissingFileChangeNothingSilently) {
    LoadImage(fixtures::SolidImage(8, 8, 0x010203));
    const Snapshot before = Snap();
    dialogs.openAnswers.push_back(std::nullopt);
    Click("BtnLoadImage");
    Load(Path("no such file.bmp"));
    QDir(Dir()).mkdir("a folder.bmp");
    // A directory named like a picture counts as missing too.
    Load(Path("a folder.bmp"));
    EXPECT_TRUE(dialogs.TakeBoxes().empty());
    EXPECT_TRUE(Snap() == before);
}

TEST_F(LoadTest, OpenDialogIsTheStoredPictureDialog) {
    const QString path = LoadImage(fixtures::SolidImage(8, 8, 0), "x.bmp");
    Load(Path("missing.bmp"));
    // Two loads make two open dialog requests, the second one after a failed load.
    ASSERT_EQ(dialogs.openRequests.size(), 2u);
    const OpenDialogSettings& first = dialogs.openRequests[0];
    EXPECT_EQ(first.title, "Select Bitmap Image");
    EXPECT_EQ(first.filter, "Windosw Bitmap (*bmp)|*bmp");
    EXPECT_EQ(first.filterIndex, 1);
    // The second dialog offers the path accepted last, not the missing one typed after it.
    EXPECT_EQ(dialogs.openRequests[1].fileName, path) << "offers the file chosen last";
}

TEST_F(LoadTest, CapitalExtensionLoads) {
    // The extension test ignores case, and the name edit drops the capital extension just as it
    // drops a small one.
    LoadImage(fixtures::SolidImage(8, 8, 0), "WOOD.BMP");
    EXPECT_EQ(Log(), (QStringList{"resolution = 8x8", "Success::Load-BMP", "WOOD.BMP"}));
    EXPECT_EQ(Control<QLineEdit>("LEDIT_ValName")->text(), "WOOD");
}

// An icon file is read and becomes a picture of the icon's own size.
TEST_F(LoadTest, IconBecomesABitmapOfItsOwnSize) {
    const QImage icon = fixtures::SolidImage(32, 32, 0x00FF00);
    ASSERT_TRUE(icon.save(Path("leaf.ico"), "ICO"));
    Load(Path("leaf.ico"));
    EXPECT_TRUE(dialogs.TakeBoxes().empty());
    EXPECT_EQ(Log().first(), "resolution = 32x32");
    EXPECT_EQ(fixtures::ImageOf(textureForm->Loaded()).size(), QSize(32, 32));
    // The fill reads back as 0x0000FF00 through PixelRead, which puts red in the low byte.
    EXPECT_EQ(textureForm->PixelRead(5, 5), 0x0000FF00u);
}

// Each glide step takes 20 from both coordinates, clamped at 0, and moves left first, then top; a
// coordinate that is already 0 adds no move.
TEST_F(LoadTest, GlidesToTheCornerInStepsOfTwenty) {
    form->show();
    form->move(376, 202);
    MoveRecorder recorder(form.get());
    LoadImage(fixtures::SolidImage(8, 8, 0));
    // Two moves per step: left first, then top.
    std::vector<QPoint> expected;
    int left = 376, top = 202;
    // 202 = 10 * 20 + 2, so top reaches 0 on the 11th step; 376 = 18 * 20 + 16, so left needs 19
    // steps, the last 8 of them left only: 2 * 11 + 8 = 30 moves.
    while (left > 0 || top > 0) {
        const int newLeft = std::max(left - 20, 0), newTop = std::max(top - 20, 0);
        if (newLeft != left)
            expected.emplace_back(newLeft, top);
        if (newTop != top)
            expected.emplace_back(newLeft, newTop);
        left = newLeft;
        top = newTop;
    }
    EXPECT_EQ(recorder.path, expected);
    // The documented example: (356, 182), (336, 162) ... (176, 2), (156, 0),
    // (136, 0) ... (16, 0), (0, 0): 19 steps, the last 8 of them left only.
    ASSERT_EQ(recorder.path.size(), 2u * 11u + 8u);
    // Index 1 is the first step's second move, the top one.
    EXPECT_EQ(recorder.path[1], QPoint(356, 182));
    EXPECT_EQ(recorder.path[3], QPoint(336, 162));
    // Index 19 ends the 10th step: left 376 - 200 = 176, top 202 - 200 = 2.
    EXPECT_EQ(recorder.path[19], QPoint(176, 2));
    EXPECT_EQ(recorder.path[21], QPoint(156, 0));
    EXPECT_EQ(recorder.path[22], QPoint(136, 0));
    EXPECT_EQ(recorder.path[28], QPoint(16, 0));
    EXPECT_EQ(form->pos(), QPoint(0, 0));
}

TEST_F(LoadTest, ClampsAWindowPartlyOffTheScreen) {
    form->show();
    // From x -50 the first step gives max(-70, 0) = 0 at once, then top goes 30, 10, 0; from y
    // -10, max(-30, 0) = 0 ends it in one move.
    for (const auto& [start, path] : std::array<std::pair<QPoint, std::vector<QPoint>>, 2>{{
             {QPoint(-50, 30), {QPoint(0, 30), QPoint(0, 10), QPoint(0, 0)}},
             {QPoint(-50, -10), {QPoint(0, -10), QPoint(0, 0)}},
         }}) {
        form->move(start);
        ASSERT_EQ(form->pos(), start);
        MoveRecorder recorder(form.get());
        LoadImage(fixtures::SolidImage(8, 8, 0));
        EXPECT_EQ(recorder.path, path) << start.x() << "," << start.y();
        // The recorder goes out of scope at the end of each pass, so its filter is removed first
        // and the next pass records alone.
        form->removeEventFilter(&recorder);
    }
}

TEST_F(LoadTest, AcceptedPictureIsShownBesideTheMainWindow) {
    form->show();
    LoadImage(fixtures::SolidImage(64, 32, 0x0000FF));
    EXPECT_TRUE(textureForm->isVisible());
    // The preview opens beside the main window's frame, right of it and at the same top, sized to
    // the picture.
    EXPECT_EQ(textureForm->pos(), QPoint(form->x() + form->frameGeometry().width(), form->y()));
    EXPECT_EQ(textureForm->size(), QSize(64, 32));
    EXPECT_EQ(textureForm->TextureImage()->size(), QSize(64, 32));

    // A second picture moves and resizes the preview and restarts the log.
    form->move(200, 100);
    LoadImage(fixtures::SolidImage(16, 16, 0x00FF00), "second.bmp");
    // The load glided the main window back to (0, 0), so the preview sits at the frame's width and
    // at top 0.
    EXPECT_EQ(textureForm->pos(), QPoint(form->frameGeometry().width(), 0));
    EXPECT_EQ(textureForm->size(), QSize(16, 16));
    EXPECT_EQ(Log(), (QStringList{"resolution = 16x16", "Success::Load-BMP", "second.bmp"}));
}

TEST_F(LoadTest, RejectedPictureDisablesConversionAndExports) {
    LoadImage(fixtures::SolidImage(8, 8, 0), "good.bmp");
    Click("BtnConvert");
    ASSERT_EQ(States(), "11111");
    // 30 by 64 is rejected, which turns off conversion and both exports.
    LoadImage(fixtures::SolidImage(30, 64, 0), "bad.bmp");
    EXPECT_EQ(States(), "01000") << "the name edit keeps its state";
    EXPECT_EQ(Control<QLineEdit>("LEDIT_ValName")->text(), "good") << "the name is not touched";
    LoadImage(fixtures::SolidImage(8, 8, 0), "again.bmp");
    EXPECT_EQ(States(), "11010");
}

TEST_F(LoadTest, AcceptedPictureReplacesATypedName) {
    LoadImage(fixtures::SolidImage(8, 8, 0), "wood floor.bmp");
    auto* name = Control<QLineEdit>("LEDIT_ValName");
    EXPECT_EQ(name->text(), "wood_floor");
    name->setText("my texture");
    // The loaded file's name wins over typed text; spaces become underscores while '-' and
    // parentheses are kept.
    LoadImage(fixtures::SolidImage(8, 8, 0), "brick-01 (old).BMP");
    EXPECT_EQ(name->text(), "brick-01_(old)");
}
