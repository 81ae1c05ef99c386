// The frame of the program: the main window's controls and start state, the
// preview window, the log, the gauge and the error box.
#include "GuiFixture.h"

#include "codegen/CArrayGenerator.h"
#include "ui/CommandGuard.h"
#include "ui/QtDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QWindow>

#include <array>

namespace {

// One expected control; geometry is relative to the parent, so EditLog's (8, 16) lies inside
// GroupBox1.
struct ControlRow {
    const char* name;
    const char* kind;
    QRect geometry;
    const char* text; // caption, title or content; nullptr where none is checked
    bool enabled;
};

// The text is read through the first matching widget class; a widget that matches none yields an
// empty string.
QString TextOf(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* t = qobject_cast<QTextEdit*>(w))
        return t->toPlainText();
    return {};
}

} // namespace

TEST_F(GuiTest, MainWindowStartsAsStored) {
    // Copied into a std::string so that its c_str() stays valid for as long as the rows hold it.
    const std::string credit(quorvin::kCreditText);
    const std::array<ControlRow, 13> rows{{
        {"BtnLoadImage", "QPushButton", {181, 0, 81, 25}, "Loading Image", true},
        {"BtnConvert", "QPushButton", {5, 56, 81, 49}, "Converting2C", false},
        {"LEDIT_ValName", "LabeledEdit", {8, 28, 257, 21}, "", false},
        {"BtnSave",
         "QPushButton",
         {0, 248, 265, 25},
         "Save to compatible C/C++ code file  ...",
         false},
        {"BtnCopy2Clipboard", "QPushButton", {0, 296, 265, 25}, "Copy to Clipboard", false},
        {"GroupBox1", "QGroupBox", {0, 112, 265, 129}, "LOG", true},
        {"EditLog", "QTextEdit", {8, 16, 249, 105}, "", true},
        {"LabelCopyright", "QLabel", {0, 325, 266, 13}, credit.c_str(), false},
        {"ProgressBar", "Gauge", {90, 88, 169, 17}, nullptr, true},
        {"ComboType", "QComboBox", {160, 56, 105, 21}, "RGB888", false},
        {"Label1", "QLabel", {96, 56, 56, 13}, "Data Type :", false},
        {"CheckAlphaPicture", "QCheckBox", {96, 3, 81, 17}, "Merge Alpha", false},
        {"BtnSaveToBin",
         "QPushButton",
         {0, 272, 265, 25},
         "Save to non-head-binary file ...",
         false},
    }};
    form->show();
    for (const auto& [name, kind, geometry, text, enabled] : rows) {
        QWidget* w = Control(name);
        ASSERT_NE(w, nullptr) << name;
        // The class name must match exactly, so a subclass of the expected class fails.
        EXPECT_STREQ(w->metaObject()->className(), kind) << name;
        EXPECT_EQ(w->geometry(), geometry) << name;
        if (text) {
            EXPECT_EQ(TextOf(w).toStdString(), text) << name;
        }
        EXPECT_EQ(w->isEnabled(), enabled) << name;
    }

    EXPECT_EQ(form->windowTitle(), "Quorvin v 0.6.0.en");
    EXPECT_EQ(QCoreApplication::applicationName(), "Quorvin");
    EXPECT_EQ(form->size(), QSize(266, 338));
    // Equal minimum and maximum sizes fix the window at 266 by 338.
    EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "the user cannot resize it";
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);

    auto* combo = Control<QComboBox>("ComboType");
    EXPECT_EQ(combo->count(), 5);
    // Index 4 is the last of the five items, the one shown as "RGB888".
    EXPECT_EQ(combo->currentIndex(), 4);
    EXPECT_TRUE(Control<QCheckBox>("CheckAlphaPicture")->isChecked());
    auto* valName = Control<LabeledEdit>("LEDIT_ValName");
    EXPECT_EQ(valName->labelText(), "Method Name :");
    // The label spans y 12 to 25 with its height of 13, which is 3 pixels above the edit's top at
    // 28.
    EXPECT_EQ(valName->EditLabel()->pos(), QPoint(8, 12)) << "3 pixels above the edit";
    EXPECT_EQ(valName->EditLabel()->height(), 13);
    EXPECT_GE(valName->EditLabel()->width(), 73);
    EXPECT_FALSE(valName->EditLabel()->isEnabled()) << "the label follows the edit";
    EXPECT_EQ(Control<Gauge>("ProgressBar")->Progress(), 0);
    EXPECT_FALSE(textureForm->isVisible());
}

namespace {

// Presses Tab (Shift+Tab when `back`) `presses` times and names the control
// that has the focus after each press.
QStringList PressTab(int presses, bool back = false) {
    // Each press goes to whichever widget has the focus at that moment, and the name of the widget
    // that gains it is recorded.
    QStringList landed;
    for (int i = 0; i < presses; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                        back ? Qt::ShiftModifier : Qt::NoModifier);
        landed << QApplication::focusWidget()->objectName();
    }
    return landed;
}

} // namespace

TEST_F(GuiTest, TabMovesThroughTheEnabledControlsInTheLayoutsOrder) {
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "BtnLoadImage") << "first in the order";

    // At start only the load button and the log take the focus; Tab moves on
    // from the log instead of typing into it.
    EXPECT_EQ(PressTab(2), (QStringList{"EditLog", "BtnLoadImage"}));
    // An unchanged, empty log shows Tab left the log rather than typing into it.
    EXPECT_EQ(Log(), QStringList{});

    // After a load, conversion, the name edit and the texture export are enabled, so they join the
    // order.
    LoadImage(fixtures::SolidImage(8, 8, 0));
    Control("BtnLoadImage")->setFocus();
    EXPECT_EQ(PressTab(5), (QStringList{"BtnConvert", "LEDIT_ValName", "EditLog", "BtnSaveToBin",
                                        "BtnLoadImage"}));

    Click("BtnConvert");
    Control("BtnLoadImage")->setFocus();
    const QStringList converted{"BtnConvert", "LEDIT_ValName", "BtnSave",     "BtnCopy2Clipboard",
                                "EditLog",    "BtnSaveToBin",  "BtnLoadImage"};
    EXPECT_EQ(PressTab(7), converted);
    const QStringList log = Log();
    // Shift+Tab walks the same order backwards, starting again from the load button.
    EXPECT_EQ(PressTab(7, true),
              (QStringList{"BtnSaveToBin", "EditLog", "BtnCopy2Clipboard", "BtnSave",
                           "LEDIT_ValName", "BtnConvert", "BtnLoadImage"}));
    EXPECT_EQ(Log(), log) << "Tab typed nothing into the log";

    // The data type and the alpha check box are disabled for the whole run, so
    // Tab passes them by; enabled, they take their places before BtnSaveToBin.
    EXPECT_FALSE(Control("ComboType")->isEnabled());
    EXPECT_FALSE(Control("CheckAlphaPicture")->isEnabled());
    Control("ComboType")->setEnabled(true);
    Control("CheckAlphaPicture")->setEnabled(true);
    // Once enabled, the two controls sit between EditLog and BtnSaveToBin.
    EXPECT_EQ(PressTab(9),
              (QStringList{"BtnConvert", "LEDIT_ValName", "BtnSave", "BtnCopy2Clipboard", "EditLog",
                           "ComboType", "CheckAlphaPicture", "BtnSaveToBin", "BtnLoadImage"}));
}

TEST_F(GuiTest, LabelFollowsTheEditsEnabledState) {
    auto* valName = Control<LabeledEdit>("LEDIT_ValName");
    // Enabling and disabling the edit carries its label along both ways.
    valName->setEnabled(true);
    EXPECT_TRUE(valName->EditLabel()->isEnabled());
    valName->setEnabled(false);
    EXPECT_FALSE(valName->EditLabel()->isEnabled());
}

TEST_F(GuiTest, FirstActivationGivesThePreviewAWhiteBitmapOnce) {
    // Before any activation the preview has no picture, so PixelRead answers with all ones as it
    // does outside a picture.
    EXPECT_EQ(textureForm->PixelRead(0, 0), 0xFFFFFFFFu) << "no picture yet";
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // The first activation of the main window gives the preview a 256 by 256 white picture without
    // showing it.
    EXPECT_EQ(textureForm->Loaded().Width(), 256);
    EXPECT_EQ(textureForm->Loaded().Height(), 256);
    for (const QPoint p : {QPoint(0, 0), QPoint(255, 255), QPoint(128, 7)})
        EXPECT_EQ(textureForm->PixelRead(p.x(), p.y()), 0x00FFFFFFu);
    EXPECT_FALSE(textureForm->isVisible());

    // A later activation changes nothing, even when the picture is different.
    textureForm->SetPicture(fixtures::PictureOf(fixtures::SolidImage(8, 8, 0x123456)));
    textureForm->show();
    textureForm->activateWindow();
    (void)QTest::qWaitForWindowActive(textureForm.get());
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_EQ(textureForm->Loaded().Width(), 8);
}

TEST_F(GuiTest, ClosingTheMainWindowEndsTheProgramWhilePreviewIsShown) {
    form->show();
    textureForm->show();
    // The close is queued so that it runs inside exec below.
    QTimer::singleShot(0, form.get(), [this] { form->close(); });
    QTimer guard;
    guard.setSingleShot(true);
    bool timedOut = false;
    // The guard ends the loop with 99 after five seconds, so a close that fails to end the program
    // fails the test instead of blocking it.
    QObject::connect(&guard, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::exit(99);
    });
    guard.start(5000);
    // A result of 0 shows the loop ended because the main window closed, with the preview still
    // shown.
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(timedOut);
}

TEST_F(GuiTest, ClosingThePreviewOnlyHidesIt) {
    textureForm->SetPicture(fixtures::PictureOf(fixtures::SolidImage(16, 16, 0xABCDEF)));
    textureForm->show();
    EXPECT_TRUE(textureForm->close());
    EXPECT_FALSE(textureForm->isVisible());
    // With WA_QuitOnClose off, closing the preview cannot end the program.
    EXPECT_FALSE(textureForm->testAttribute(Qt::WA_QuitOnClose));
    // 0xABCDEF reads back as 0x00EFCDAB, the byte order reversed by PixelRead.
    EXPECT_EQ(textureForm->PixelRead(0, 0), 0x00EFCDABu) << "it keeps its picture";
}

TEST_F(GuiTest, PreviewWindowIsAToolWindowThatFitsItsImage) {
    EXPECT_EQ(textureForm->windowTitle(), "Rendered");
    EXPECT_EQ(textureForm->windowType(), Qt::Tool);
    const Qt::WindowFlags buttons = Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                                    Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
    EXPECT_FALSE(textureForm->windowFlags() & buttons);
    EXPECT_EQ(textureForm->pos(), QPoint(466, 103));

    textureForm->SetPicture(fixtures::PictureOf(fixtures::SolidImage(64, 32, 0)));
    // The image widget is sized first, and FitToImage then sizes the window to it.
    textureForm->TextureImage()->resize(64, 32);
    textureForm->FitToImage();
    textureForm->show();
    QCoreApplication::processEvents();
    auto* scroller = textureForm->findChild<QScrollArea*>();
    ASSERT_NE(scroller, nullptr);
    EXPECT_EQ(textureForm->size(), QSize(64, 32));
    EXPECT_EQ(textureForm->TextureImage()->pos(), QPoint(0, 0));
    EXPECT_FALSE(scroller->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(scroller->verticalScrollBar()->isVisible());

    // Shrunk by hand: scroll bars over the image; pixels read the same.
    textureForm->resize(40, 20);
    QCoreApplication::processEvents();
    EXPECT_TRUE(scroller->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(scroller->verticalScrollBar()->isVisible());
    EXPECT_EQ(textureForm->TextureImage()->size(), QSize(64, 32));
    EXPECT_EQ(textureForm->PixelRead(63, 31), 0u);
}

TEST_F(GuiTest, PixelReadGivesBgrValuesAndAllOnesOutside) {
    textureForm->SetPicture(
        fixtures::PictureOf(fixtures::MakeImage(2, 2, [](int x, int y) -> std::uint32_t {
            return x == 0 && y == 0 ? 0xFF0000 : 0x0000FF;
        })));
    EXPECT_EQ(textureForm->PixelRead(0, 0), 0x000000FFu) << "red in the low byte";
    EXPECT_EQ(textureForm->PixelRead(1, 1), 0x00FF0000u);
    // Coordinates past either edge, negative ones included, read as all ones.
    for (const QPoint p : {QPoint(2, 0), QPoint(0, 2), QPoint(-1, 0), QPoint(0, -1)})
        EXPECT_EQ(textureForm->PixelRead(p.x(), p.y()), 0xFFFFFFFFu) << p.x() << "," << p.y();
}

TEST_F(GuiTest, AnEmptyImageKeepsThePreviewOnTheScreen) {
    textureForm->SetPicture({});
    textureForm->TextureImage()->resize(0, 0);
    textureForm->FitToImage();
    textureForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(textureForm.get()));
    EXPECT_EQ(textureForm->TextureImage()->size(), QSize(0, 0));
    // A 0 by 0 image still leaves a window of 1 by 1.
    EXPECT_EQ(textureForm->size(), QSize(1, 1)) << "the smallest client area drawn";
    EXPECT_TRUE(textureForm->windowHandle()->isVisible());
}

TEST_F(GuiTest, AddLogAppendsLinesAndShowsThemAtOnce) {
    form->show();
    form->AddLog("first");
    // Markup is added as plain text and reads back unchanged.
    form->AddLog("<b>second</b>");
    EXPECT_EQ(Log(), (QStringList{"first", "<b>second</b>"})) << "plain text, never markup";
}

TEST_F(GuiTest, FullLogStopsTheCommandWithTheInsertionError) {
    LoadImage(fixtures::SolidImage(8, 8, 0));
    QStringList lines;
    // The log is filled to its capacity, so the conversion's next log line cannot be added.
    for (int i = 0; i < TMForm::kLogCapacity; ++i)
        lines << QString::number(i);
    Control<QTextEdit>("EditLog")->setPlainText(lines.join(u'\n'));
    Click("BtnConvert");
    EXPECT_EQ(dialogs.TakeBoxes(),
              std::vector<std::string>{"error|Quorvin|RichEdit line insertion error."});
    // Only the load button stays on after the failure.
    EXPECT_EQ(States(), "01000") << "a failed conversion leaves its buttons off";
    EXPECT_TRUE(Control("BtnLoadImage")->isEnabled());
}

TEST(ErrorBox, AppendsAFullStopAfterCharactersBeyondTheDot) {
    // In these cases a full stop is added only after a final letter or digit; '.', '!', ')', '-',
    // a blank and the empty string get none.
    const std::array<std::pair<const char*, const char*>, 9> cases{{
        {"Stream read error", "Stream read error."},
        {"File number 7", "File number 7."},
        {"Ends in a dot.", "Ends in a dot."},
        {"Loud!", "Loud!"},
        {"(bracketed)", "(bracketed)"},
        {"trailing blank ", "trailing blank "},
        {"", ""},
        {"a/b", "a/b."},
        {"dash-", "dash-"},
    }};
    for (const auto& [message, shown] : cases)
        EXPECT_EQ(ErrorBoxText(QString::fromLatin1(message)).toStdString(), shown) << message;
}

TEST(CommandGuard, AnEscapingErrorReachesTheErrorBoxAndStopsTheCommand) {
    FakeDialogs dialogs;
    // The box's caption is the application title of the moment.
    const QString title = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName("Some title");
    // RunCommand catches what the command throws and shows it in an error box instead of letting
    // it escape.
    RunCommand(dialogs, [] { throw std::runtime_error("Cannot open file x"); });
    EXPECT_EQ(dialogs.TakeBoxes(),
              std::vector<std::string>{"error|Some title|Cannot open file x."});
    // The name is restored before the second case, whose expected title is the original.
    QCoreApplication::setApplicationName(title);
    // std::bad_alloc is shown as "Out of memory." rather than its own message.
    RunCommand(dialogs, [] { throw std::bad_alloc(); });
    EXPECT_EQ(dialogs.TakeBoxes(),
              std::vector<std::string>{"error|" + title.toStdString() + "|Out of memory."});
}

TEST(Gauge, ClampsAndRepaintsOnlyWhenThePercentageChanges) {
    Gauge gauge;
    gauge.resize(169, 17);
    gauge.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gauge));
    // Pending paints are handled before the probe is installed, so the first show is not counted.
    QCoreApplication::processEvents();
    int paints = 0;
    PaintProbe probe(&gauge, [&] { ++paints; });
    gauge.SetProgress(0);
    EXPECT_EQ(paints, 0) << "same value, no redraw";
    gauge.SetProgress(42);
    // The count is checked straight after the call, so the redraw must happen inside SetProgress
    // rather than later.
    EXPECT_EQ(paints, 1) << "redrawn at once";
    gauge.SetProgress(250);
    // Values are clamped to 0..100: 250 gives 100 and -5 gives 0.
    EXPECT_EQ(gauge.Progress(), 100);
    gauge.SetProgress(-5);
    EXPECT_EQ(gauge.Progress(), 0);
}

// The real message boxes, answered through the active modal widget.
TEST(QtDialogsTest, MessageBoxesAreModalPlainAndDefaultToYes) {
    QtDialogs dialogs;
    QString title, text;
    QMessageBox::Icon icon{};
    Qt::WindowModality modality{};
    // answer must be called before the blocking box call, since its timer fires only inside the
    // box's own modal loop.
    auto answer = [&](QMessageBox::StandardButton press) {
        // The texts are captured by reference into the test's variables, the button to press by
        // value.
        QTimer::singleShot(0, [&, press] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            modality = box->windowModality();
            // NoButton stands for pressing Return, which presses the box's default button.
            if (press == QMessageBox::NoButton)
                QTest::keyClick(box, Qt::Key_Return); // the default button
            else
                box->button(press)->click();
        });
    };

    answer(QMessageBox::NoButton);
    // Return giving true shows Yes is the default button.
    EXPECT_TRUE(dialogs.AskYesNo("Do you want to overwrite file ?", "Exists File!"));
    EXPECT_EQ(title, "Exists File!");
    EXPECT_EQ(text, "Do you want to overwrite file ?");
    EXPECT_EQ(icon, QMessageBox::NoIcon);
    EXPECT_EQ(modality, Qt::ApplicationModal);

    answer(QMessageBox::No);
    EXPECT_FALSE(dialogs.AskYesNo("Do you want to overwrite file ?", "Exists File!"));

    answer(QMessageBox::Ok);
    // Message shows a plain box with no icon, unlike ErrorBox below.
    dialogs.Message("It must be mutiply of 8th , texture width and height", "error!");
    EXPECT_EQ(title, "error!");
    EXPECT_EQ(icon, QMessageBox::NoIcon);

    answer(QMessageBox::Ok);
    dialogs.ErrorBox("Stream read error.", "Quorvin");
    EXPECT_EQ(title, "Quorvin");
    EXPECT_EQ(text, "Stream read error.");
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(modality, Qt::ApplicationModal);
}

TEST(QtDialogsTest, FiltersBecomeQtNameFilters) {
    // A description that already shows its pattern in parentheses is used as it stands and does
    // not get a second one.
    EXPECT_EQ(NameFilters("Windosw Bitmap (*bmp)|*bmp"), QStringList{"Windosw Bitmap (*bmp)"});
    // Otherwise each description and pattern pair becomes "description (pattern)".
    EXPECT_EQ(NameFilters("C file|*.c|CPP file|*.cpp"),
              (QStringList{"C file (*.c)", "CPP file (*.cpp)"}));
}
