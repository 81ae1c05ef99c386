// Where the windows' frames land under a real window manager (openbox on
// Xvfb): the main window centred by its frame, the preview's frame beside the
// main window's frame after each accepted picture, also after it was closed.
// ctest also runs it 20 times in a row with every core kept busy
// (frames-under-load.sh): the frames are placed when the window manager
// reports them, however late that is.
#include "gui/GuiFixture.h"
#include "ui/Placement.h"

#include <QScreen>
#include <QWindow>

void PrintTo(const QPoint& p, std::ostream* os) {
    *os << "(" << p.x() << ", " << p.y() << ")";
}

namespace {

// Waits until `window`'s frame has its top-left corner at `at` (the window
// manager answers asynchronously), then checks it.
void ExpectFrameAt(const QWidget& window, QPoint at, const char* what) {
    (void)QTest::qWaitFor([&] { return window.frameGeometry().topLeft() == at; }, 3000);
    EXPECT_EQ(window.frameGeometry().topLeft(), at)
        << what << ": frame " << window.frameGeometry().x() << "," << window.frameGeometry().y()
        << ", client " << window.geometry().x() << "," << window.geometry().y();
}

} // namespace

class FramesTest : public GuiTest {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ShowCentred(*form);
        AttachPreview(*textureForm, *form);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        // The window manager has framed the window: the frame is larger than
        // the client area, so positions of frames and clients differ.
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->frameGeometry() != form->geometry(); }));
    }

    QPoint BesideMainWindow() const {
        const QRect main = form->frameGeometry();
        return {main.x() + main.width(), main.y()};
    }
};

TEST_F(FramesTest, MainWindowIsCentredByItsFrame) {
    const QRect screen = form->screen()->availableGeometry();
    // The margins between the frame and the screen's edges.
    QMargins gaps;
    const auto centred = [&] {
        const QRect frame = form->frameGeometry();
        gaps = {frame.left() - screen.left(), frame.top() - screen.top(),
                screen.right() - frame.right(), screen.bottom() - frame.bottom()};
        return std::abs(gaps.left() - gaps.right()) <= 1 &&
               std::abs(gaps.top() - gaps.bottom()) <= 1;
    };
    EXPECT_TRUE(QTest::qWaitFor(centred, 3000))
        << gaps.left() << " left, " << gaps.right() << " right, " << gaps.top() << " above, "
        << gaps.bottom() << " below";
}

TEST_F(FramesTest, PreviewFrameLandsBesideTheMainWindowsFrame) {
    LoadImage(fixtures::SolidImage(64, 64, 0x336699), "first.bmp");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(textureForm.get()));
    ExpectFrameAt(*form, {0, 0}, "main window after the first picture");
    ExpectFrameAt(*textureForm, BesideMainWindow(), "preview after the first picture");
    EXPECT_EQ(textureForm->size(), QSize(64, 64));
    EXPECT_EQ(textureForm->windowHandle()->transientParent(), form->windowHandle())
        << "the preview belongs to the main window";

    form->move(300, 200);
    LoadImage(fixtures::SolidImage(128, 32, 0x996633), "second.bmp");
    ExpectFrameAt(*form, {0, 0}, "main window after a later picture");
    ExpectFrameAt(*textureForm, BesideMainWindow(), "preview after a later picture");
    EXPECT_EQ(textureForm->size(), QSize(128, 32));

    textureForm->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !textureForm->windowHandle()->isExposed(); }));
    form->move(300, 200);
    LoadImage(fixtures::SolidImage(32, 32, 0x669933), "third.bmp");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(textureForm.get()));
    ExpectFrameAt(*form, {0, 0}, "main window after the preview was closed");
    ExpectFrameAt(*textureForm, BesideMainWindow(), "preview shown again after it was closed");
    EXPECT_EQ(textureForm->size(), QSize(32, 32));
}

TEST_F(FramesTest, EmptyPictureKeepsThePreviewOnTheScreen) {
    Load(fixtures::WriteBytes(Path("empty.bmp"), {}));
    ASSERT_EQ(Log().first(), "resolution = 0x0");
    EXPECT_TRUE(QTest::qWaitForWindowExposed(textureForm.get()));
    ExpectFrameAt(*textureForm, BesideMainWindow(), "preview of an empty picture");
    EXPECT_EQ(textureForm->size(), QSize(1, 1)) << "the smallest client area drawn";
    EXPECT_GT(textureForm->frameGeometry().height(), textureForm->height()) << "its frame shows";
}
