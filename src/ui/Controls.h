#pragma once

#include <QImage>
#include <QLineEdit>
#include <QWidget>

class QCheckBox;
class QLabel;

// The windows' font: "MS Sans Serif" at 11 pixels, or the closest font the
// system has with the same widths.
QFont LayoutFont();

// Makes `box`'s text begin 17 pixels from its left edge, where the window's
// layout puts it, whatever width the style gives the indicator and the space
// after it: "Merge Alpha" needs every pixel of its 81-pixel box.
void KeepLayoutIndent(QCheckBox& box);

// A bar from 0 to 100 that shows its value as a centred percentage. Values
// outside the range are clamped; the gauge repaints at once, and only, when
// the shown percentage changes.
class Gauge : public QWidget {
    Q_OBJECT
public:
    explicit Gauge(QWidget* parent = nullptr);

    int Progress() const { return progress_; }
    void SetProgress(int value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int progress_ = 0;
};

// A one-line edit with its own label above it; the label follows the edit's
// enabled state and position.
class LabeledEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QString labelText READ labelText WRITE setLabelText)
public:
    explicit LabeledEdit(QWidget* parent = nullptr);

    QString labelText() const;
    void setLabelText(const QString& text);
    QLabel* EditLabel() const { return label_; }

protected:
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    QLabel* label_;
};

// Draws a picture at its own size from its top-left corner; no scaling, and
// what the picture does not cover shows the background.
class ImageView : public QWidget {
    Q_OBJECT
public:
    explicit ImageView(QWidget* parent = nullptr);

    void SetImage(const QImage* image);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QImage* image_ = nullptr;
};
