/*
 * Widgets and helpers for a fixed-pixel window layout: a font with registered substitutes, a
 * check-box style that pins the text indent, a percentage gauge, a line edit that moves and
 * enables its own separate label, and a view that paints an image it does not own.
 */
#include "ui/Controls.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QProxyStyle>

#include <algorithm>

QFont LayoutFont() {
    // The substitutions are registered once, by the static's initialiser on the first call; later
    // calls only build the font.
    static const bool substituted = [] {
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                                   {QStringLiteral("Microsoft Sans Serif"),
                                    QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
        return true;
    }();
    (void)substituted;
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    return font;
}

namespace {

// The application's style, but with the space between a check box's
// indicator and its text chosen so that the text begins at kTextIndent.
class LayoutIndentStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        // Spacing is the indent minus the indicator width: a 13-pixel indicator gets 4. An
        // indicator wider than 17 gets 0, and its text then starts past 17.
        if (metric == PM_CheckBoxLabelSpacing)
            return std::max(0, kTextIndent -
                                   QProxyStyle::pixelMetric(PM_IndicatorWidth, option, widget));
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

private:
    static constexpr int kTextIndent = 17;
};

} // namespace

void KeepLayoutIndent(QCheckBox& box) {
    auto* style = new LayoutIndentStyle;
    // With the box as parent, the style is deleted with it; each call makes a new style.
    style->setParent(&box);
    box.setStyle(style);
}

Gauge::Gauge(QWidget* parent) : QWidget(parent) {}

void Gauge::SetProgress(int value) {
    value = std::clamp(value, 0, 100);
    if (value == progress_)
        return;
    progress_ = value;
    repaint();
}

void Gauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect();
    painter.fillRect(area, Qt::white);
    QRect bar = area;
    // Integer division truncates: a 150-pixel gauge at 33% fills 49 pixels.
    bar.setWidth(area.width() * progress_ / 100);
    painter.fillRect(bar, palette().color(QPalette::Highlight));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(area, Qt::AlignCenter, QStringLiteral("%1%").arg(progress_));
    // The rect is shrunk by one so the one-pixel outline stays inside the widget on the right and
    // bottom.
    painter.drawRect(area.adjusted(0, 0, -1, -1));
}

namespace {
constexpr int kLabelWidth = 73;
constexpr int kLabelHeight = 13;
constexpr int kLabelSpacing = 3;
} // namespace

// The label gets the edit's parent and is a sibling, so it can sit above the edit, outside the
// edit's own area.
LabeledEdit::LabeledEdit(QWidget* parent) : QLineEdit(parent), label_(new QLabel(parent)) {
    label_->setBuddy(this);
    label_->resize(kLabelWidth, kLabelHeight);
}

QString LabeledEdit::labelText() const {
    return label_->text();
}

void LabeledEdit::setLabelText(const QString& text) {
    label_->setText(text);
    // As wide as its text, and never narrower than the layout's 73 pixels.
    label_->resize(std::max(kLabelWidth, label_->sizeHint().width()), kLabelHeight);
}

void LabeledEdit::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange)
        label_->setEnabled(isEnabled());
    QLineEdit::changeEvent(event);
}

void LabeledEdit::moveEvent(QMoveEvent* event) {
    // The label's top sits 16 pixels above the edit: 13 for its height plus 3 of spacing.
    label_->move(x(), y() - kLabelSpacing - kLabelHeight);
    QLineEdit::moveEvent(event);
}

ImageView::ImageView(QWidget* parent) : QWidget(parent) {}

// Only the pointer is kept, so the image must stay alive while it is shown, or be replaced first.
void ImageView::SetImage(const QImage* image) {
    image_ = image;
    update();
}

void ImageView::paintEvent(QPaintEvent*) {
    if (!image_ || image_->isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, *image_);
}
