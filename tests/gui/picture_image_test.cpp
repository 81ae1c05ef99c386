#include "ui/PictureImage.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

// The preview draws the loaded pixels themselves, not a copy, and keeps them
// alive as long as any copy of its image lives.
TEST(PictureImage, SharesThePixelsAndKeepsThemAlive) {
    QImage image;
    {
        const quorvin::Picture picture = fixtures::PictureOf(fixtures::SolidImage(3, 2, 0x123456));
        image = ImageOf(picture);
        EXPECT_EQ(image.constBits(), reinterpret_cast<const uchar*>(picture.pixels.get()));
        EXPECT_EQ(image.size(), QSize(3, 2));
        EXPECT_EQ(image.bytesPerLine(), 3 * 4);
    }
    // The picture is gone; the image still reads its pixels.
    EXPECT_EQ(image.pixel(2, 1), 0xFF123456u);
    const QImage copy = image;
    image = QImage();
    EXPECT_EQ(copy.pixel(0, 0), 0xFF123456u);

    // A picture without pixels (larger than the largest texture) draws nothing.
    EXPECT_TRUE(ImageOf(quorvin::Picture{2048, 2048, nullptr, {}}).isNull());
}
