#include "ui/Unit2.h"

#include "ui/Controls.h"
#include "ui_Unit2.h"

#include <QLayout>

#include <algorithm>

TTextureForm::TTextureForm(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui_(std::make_unique<Ui::TTextureForm>()) {
    ui_->setupUi(this);
    // The window may become as small as the picture, down to nothing; the
    // scroll area shows scroll bars whenever the image does not fit.
    layout()->setSizeConstraint(QLayout::SetNoConstraint);
    ui_->Scroller->setMinimumSize(0, 0);
    // Closing the preview only hides it; it never ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    const QFont font = LayoutFont();
    setFont(font);
    move(466, 103);
    ui_->TextureImage->SetImage(&picture_.bitmap);
}

TTextureForm::~TTextureForm() = default;

ImageView* TTextureForm::TextureImage() const {
    return ui_->TextureImage;
}

void TTextureForm::SetPicture(quorvin::Picture picture) {
    picture_ = std::move(picture);
    hasPicture_ = true;
    ui_->TextureImage->SetImage(&picture_.bitmap);
}

void TTextureForm::EnsureBitmap() {
    if (hasPicture_)
        return;
    QImage blank(ui_->TextureImage->size(), QImage::Format_RGB32);
    blank.fill(Qt::white);
    SetPicture({std::move(blank)});
}

std::uint32_t TTextureForm::PixelRead(int x, int y) const {
    const QImage& bmp = picture_.bitmap;
    if (x < 0 || y < 0 || x >= bmp.width() || y >= bmp.height())
        return 0xFFFFFFFFu;
    return quorvin::ColorValue(reinterpret_cast<const std::uint32_t*>(bmp.constScanLine(y))[x]);
}

void TTextureForm::FitToImage() {
    // A window with no client area at all is taken off the screen; an empty
    // image gets the smallest one that keeps the frame on the screen.
    resize(std::max(ui_->TextureImage->width(), 1), std::max(ui_->TextureImage->height(), 1));
}
