// "Converting2C": log lines, button states, gauge and failure.
#include "GuiFixture.h"

#include "codegen/CArrayGenerator.h"

#include <QLineEdit>
#include <QRegularExpression>

TEST_F(GuiTest, ConversionLogsItsStepsAndEnablesTheExports) {
    form->show();
    LoadImage(fixtures::NoiseImage(256, 256), "noise.bmp");
    Click("BtnConvert");
    const QStringList log = Log();
    // The first three lines come from the load and are not checked here; the tenth holds the
    // timing, whose number varies.
    ASSERT_EQ(log.size(), 10);
    EXPECT_EQ(log.mid(3, 6), (QStringList{"Now converting texture ...", "Wait a moment ...",
                                          "Allocating memory ....", "Alloc = 1088Kbytes",
                                          "Start::Convert", "End::Convert"}));
    EXPECT_TRUE(QRegularExpression("^Taken Time =\\d+seconds$").match(log[9]).hasMatch())
        << log[9].toStdString();
    // All five export controls are on once a conversion completes.
    EXPECT_EQ(States(), "11111");
    EXPECT_EQ(form->Code().CodeLen(), form->Code().Size());
    EXPECT_TRUE(form->Code().Text().ends_with(" \n};"));
    // A finished conversion leaves the gauge full.
    EXPECT_EQ(Control<Gauge>("ProgressBar")->Progress(), 100);
}

TEST_F(GuiTest, EmptyPictureAllocatesUnderOneKilobyte) {
    Load(fixtures::WriteBytes(Path("empty.bmp"), {}));
    Click("BtnConvert");
    // Index 6 is the allocation line, as in the full log above.
    EXPECT_EQ(Log()[6], "Alloc = 0Kbytes");
    EXPECT_TRUE(form->Code().Text().ends_with("unsigned char empty[] = {  \n};"));
    // Nothing was converted, so the gauge never moves off 0.
    EXPECT_EQ(Control<Gauge>("ProgressBar")->Progress(), 0);
}

TEST_F(GuiTest, ButtonsStayOffAndGaugeRedrawsAtMostOncePerPercent) {
    form->show();
    LoadImage(fixtures::NoiseImage(512, 512), "big.bmp");
    // Paint events only arrive once the window is on screen, so the probe would otherwise record
    // nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto* gauge = Control<Gauge>("ProgressBar");
    std::set<std::string> statesWhileRunning;
    std::vector<int> shown;
    // At each gauge repaint during the conversion, records the button states and the percentage
    // shown.
    PaintProbe probe(gauge, [&] {
        statesWhileRunning.insert(States());
        shown.push_back(gauge->Progress());
    });
    Click("BtnConvert");
    // While converting, only the name edit stays enabled.
    EXPECT_EQ(statesWhileRunning, std::set<std::string>{"01000"});
    ASSERT_FALSE(shown.empty());
    // At most one repaint for each value from 0 to 100.
    EXPECT_LE(shown.size(), 101u);
    EXPECT_EQ(shown.back(), 100);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end())
        << "one redraw per value";
}

TEST_F(GuiTest, ConversionUsesTheNameAsTheEditShowsIt) {
    LoadImage(fixtures::SolidImage(8, 8, 0), "wood.bmp");
    Control<QLineEdit>("LEDIT_ValName")->setText("my tex");
    Click("BtnConvert");
    // The name goes into the code exactly as typed, even with a space or when empty, and lines end
    // in CRLF.
    EXPECT_NE(form->Code().Text().find("\r\nunsigned char my tex[] = { \r\n"),
              std::string_view::npos);
    Control<QLineEdit>("LEDIT_ValName")->setText("");
    Click("BtnConvert");
    EXPECT_NE(form->Code().Text().find("\r\nunsigned char [] = { \r\n"), std::string_view::npos);
}

TEST_F(GuiTest, FailedConversionLeavesItsButtonsOffUntilTheNextLoad) {
    // Replaces the fixture's form, keeping its dialogs and texture form, so that Control and Log
    // look at this one.
    form = std::make_unique<TMForm>(dialogs, *textureForm, nullptr, 4000);
    LoadImage(fixtures::SolidImage(64, 64, 0x777777)); // needs more than 4000; 8 x 8 fits
    Click("BtnConvert");
    EXPECT_EQ(dialogs.TakeBoxes(), std::vector<std::string>{"error|Quorvin|Out of memory."});
    EXPECT_EQ(States(), "01000");
    EXPECT_TRUE(Control("BtnLoadImage")->isEnabled());
    // The log stops at the allocation step that failed.
    EXPECT_EQ(Log().back(), "Allocating memory ....");

    LoadImage(fixtures::SolidImage(8, 8, 0), "next.bmp");
    EXPECT_EQ(States(), "11010") << "save and copy wait for a completed conversion";
    Click("BtnConvert");
    EXPECT_EQ(States(), "11111");
}

TEST_F(GuiTest, LoadAfterConversionDisablesSaveAndCopy) {
    LoadImage(fixtures::SolidImage(8, 8, 0));
    Click("BtnConvert");
    LoadImage(fixtures::SolidImage(16, 16, 0), "other.bmp");
    EXPECT_EQ(States(), "11010");
    // A load that fails before the size tests keeps the earlier picture's commands.
    Load(Path("missing.bmp"));
    Load(fixtures::WriteBytes(Path("bad.bmp"), "BMxxxxxxxxxxxxxxxx"));
    // Discards the error boxes from the two failed loads, which this test does not check.
    dialogs.TakeBoxes();
    EXPECT_EQ(States(), "11010");
}
