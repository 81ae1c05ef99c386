#include "ui/Unit2.h"

#include "ui/Controls.h"
#include "ui/PictureImage.h"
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
    ui_->TextureImage->SetImage(&image_);
}

TTextureForm::~TTextureForm() = default;

ImageView* TTextureForm::TextureImage() const {
    return ui_->TextureImage;
}

void TTextureForm::SetPicture(quorvin::Picture picture) {
    picture_ = std::move(picture);
    image_ = ImageOf(picture_);
    hasPicture_ = true;
    ui_->TextureImage->SetImage(&image_);
}

void TTextureForm::EnsureBitmap() {
    if (hasPicture_)
        return;
    SetPicture(SolidPicture(ui_->TextureImage->width(), ui_->TextureImage->height(), 0xFFFFFF));
}

std::uint32_t TTextureForm::PixelRead(int x, int y) const {
    const quorvin::PixelRows rows = picture_.Rows();
    if (x < 0 || y < 0 || x >= rows.width || y >= rows.height)
        return 0xFFFFFFFFu;
    return quorvin::ColorValue(rows.Row(y)[x]);
}

void TTextureForm::FitToImage() {
    // A window with no client area at all is taken off the screen; an empty
    // image gets the smallest one that keeps the frame on the screen.
    resize(std::max(ui_->TextureImage->width(), 1), std::max(ui_->TextureImage->height(), 1));
}
