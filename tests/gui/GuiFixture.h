#pragma once

#include "FakeDialogs.h"
#include "support/Fixtures.h"
#include "ui/Controls.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <functional>
#include <memory>
#include <ostream>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// Calls `onPaint` each time `widget` paints.
class PaintProbe : public QObject {
public:
    PaintProbe(QWidget* widget, std::function<void()> onPaint) : onPaint_(std::move(onPaint)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            onPaint_();
        return false;
    }

private:
    std::function<void()> onPaint_;
};

// The two windows as the program makes them, answering through FakeDialogs,
// in a sandbox folder.
class GuiTest : public fixtures::SandboxTest {
protected:
    GuiTest()
        : textureForm(std::make_unique<TTextureForm>()),
          form(std::make_unique<TMForm>(dialogs, *textureForm)) {}

    template <class W = QWidget> W* Control(const char* name) const {
        W* widget = form->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Clicks a button the way a user does; the button must be enabled.
    void Click(const char* name) {
        auto* button = Control<QPushButton>(name);
        ASSERT_TRUE(button->isEnabled()) << name << " is disabled";
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Loads `path` through "Loading Image", answering the open dialog with it.
    void Load(const QString& path) {
        dialogs.openAnswers.push_back(path);
        Click("BtnLoadImage");
    }

    // Writes `image` into the sandbox as NAME and loads it.
    QString LoadImage(const QImage& image, const QString& name = QStringLiteral("pic.bmp")) {
        const QString path = fixtures::WriteBmp(Path(name), image);
        Load(path);
        return path;
    }

    QStringList Log() const {
        const QString text = Control<QTextEdit>("EditLog")->toPlainText();
        return text.isEmpty() ? QStringList{} : text.split(u'\n');
    }

    // Enabled state of BtnConvert, LEDIT_ValName, BtnSave, BtnSaveToBin,
    // BtnCopy2Clipboard as a string of 0 and 1.
    std::string States() const {
        std::string out;
        for (const char* name :
             {"BtnConvert", "LEDIT_ValName", "BtnSave", "BtnSaveToBin", "BtnCopy2Clipboard"})
            out += Control(name)->isEnabled() ? '1' : '0';
        return out;
    }

    FakeDialogs dialogs;
    std::unique_ptr<TTextureForm> textureForm;
    std::unique_ptr<TMForm> form;
};
