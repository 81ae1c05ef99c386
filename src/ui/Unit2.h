#pragma once

#include "common/Picture.h"

#include <QImage>

#include <QWidget>

#include <cstdint>
#include <memory>

namespace Ui {
class TTextureForm;
}
class ImageView;

// The preview window "Rendered". Its image control TextureImage holds the
// loaded picture, the one source of pixels for the conversion and the
// texture export.
class TTextureForm : public QWidget {
    Q_OBJECT
public:
    explicit TTextureForm(QWidget* parent = nullptr);
    ~TTextureForm() override;

    ImageView* TextureImage() const;

    // The loaded picture replaces the previous one and is drawn at once.
    void SetPicture(quorvin::Picture picture);
    const quorvin::Picture& Loaded() const { return picture_; }

    // The drawing surface: an image without a picture first gets a blank
    // white bitmap of TextureImage's size.
    void EnsureBitmap();

    // The colour value 0x00BBGGRR of pixel (x, y) of the loaded picture;
    // 0xFFFFFFFF outside it.
    std::uint32_t PixelRead(int x, int y) const;

    // Makes the client area exactly as large as TextureImage, and at least
    // 1 x 1 pixel.
    void FitToImage();

private:
    std::unique_ptr<Ui::TTextureForm> ui_;
    quorvin::Picture picture_;
    QImage image_; // picture_'s pixels, shared, for drawing
    bool hasPicture_ = false;
};
