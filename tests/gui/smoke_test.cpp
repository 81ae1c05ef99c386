/*
 * Loads an 8x8 solid red BMP into the window, checks its log and states, then converts and checks
 * the array ends with red.
 */
#include "GuiFixture.h"

TEST_F(GuiTest, LoadsAndConvertsAPicture) {
    LoadImage(fixtures::SolidImage(8, 8, 0xFF0000), QStringLiteral("red brick.bmp"));
    EXPECT_EQ(Log(), (QStringList{"resolution = 8x8", "Success::Load-BMP", "red brick.bmp"}));
    EXPECT_EQ(States(), "11010");
    Click("BtnConvert");
    EXPECT_EQ(States(), "11111");
    EXPECT_TRUE(form->Code().Text().ends_with("0xFF,0x0,0x0, \n};"));
}
