#pragma once

// Pictures and folders for tests: BMP files made on the fly, the shipped test
// data, and a sandbox folder per test.

#include "common/Picture.h"
#include "intake/PictureLoader.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>

namespace fixtures {

// The folder of the shipped test data (tests/data).
inline QString DataDir() {
    const QByteArray dir = qgetenv("QUORVIN_TEST_DATA");
    return dir.isEmpty() ? QStringLiteral(QUORVIN_SOURCE_TESTS_DATA) : QString::fromLocal8Bit(dir);
}

// A picture of w x h whose pixel (x, y) is pixel(x, y), as 0xRRGGBB.
inline QImage MakeImage(int w, int h, const std::function<std::uint32_t(int, int)>& pixel) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, 0xFF000000u | pixel(x, y));
    return image;
}

// Noise whose every byte is random (the same for the same seed).
inline QImage NoiseImage(int w, int h, std::uint32_t seed = 1) {
    std::mt19937 random(seed);
    return MakeImage(w, h, [&](int, int) { return std::uint32_t(random()) & 0xFFFFFFu; });
}

inline QImage SolidImage(int w, int h, std::uint32_t rgb) {
    return MakeImage(w, h, [rgb](int, int) { return rgb; });
}

// Writes `image` as a 24-bit BMP file and returns its path.
inline QString WriteBmp(const QString& path, const QImage& image) {
    EXPECT_TRUE(image.save(path, "BMP")) << path.toStdString();
    return path;
}

inline QString WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    return path;
}

inline QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Loads the picture file at `path` as the program does.
inline quorvin::Picture Load(const QString& path) {
    return quorvin::LoadPicture(QFile::encodeName(path).toStdString());
}

// A picture holding a copy of `image`'s pixels.
inline quorvin::Picture PictureOf(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const std::size_t count = std::size_t(argb.width()) * std::size_t(argb.height());
    std::shared_ptr<std::uint32_t[]> pixels(new std::uint32_t[count]);
    for (int y = 0; y < argb.height(); ++y)
        std::copy_n(reinterpret_cast<const std::uint32_t*>(argb.constScanLine(y)), argb.width(),
                    pixels.get() + std::size_t(y) * std::size_t(argb.width()));
    return {argb.width(), argb.height(), std::move(pixels), {}};
}

// A copy of the picture's pixels as an image (null without pixels).
inline QImage ImageOf(const quorvin::Picture& picture) {
    const quorvin::PixelRows rows = picture.Rows();
    QImage image(rows.width, rows.height, QImage::Format_ARGB32);
    for (int y = 0; y < rows.height; ++y)
        std::copy_n(rows.Row(y), rows.width, reinterpret_cast<std::uint32_t*>(image.scanLine(y)));
    return image;
}

// A test with a fresh folder of its own.
class SandboxTest : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return sandbox_.filePath(name); }
    QString Dir() const { return sandbox_.path(); }

private:
    QTemporaryDir sandbox_;
};

} // namespace fixtures
