// Every text of the main window fits its control in the window's font: the
// width of the pixels the text covers and the height of a line, from the
// font's metrics, against the area the style draws the text into. ctest also
// runs this with only the fonts of a clean Debian system and those the
// quorvin package depends on (window_texts_fit_with_package_fonts).
#include "GuiFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>

namespace {

// One text of one control and the area it is drawn into.
struct Placed {
    QString control;
    QString text;
    QFont font;
    QRect area;
};

QRect ButtonTextArea(const QAbstractButton& button, QStyle::SubElement element) {
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    option.icon = button.icon();
    return button.style()->subElementRect(element, &option, &button);
}

// Each text the main window shows in a control, with its area.
std::vector<Placed> Texts(const QWidget& window) {
    std::vector<Placed> texts;
    for (const QPushButton* button : window.findChildren<QPushButton*>())
        texts.push_back({button->objectName(), button->text(), button->font(),
                         ButtonTextArea(*button, QStyle::SE_PushButtonContents)});
    for (const QCheckBox* box : window.findChildren<QCheckBox*>())
        texts.push_back({box->objectName(), box->text(), box->font(),
                         ButtonTextArea(*box, QStyle::SE_CheckBoxContents)});
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        const QString name = label->objectName().isEmpty()
                                 ? QStringLiteral("the label of ") + label->buddy()->objectName()
                                 : label->objectName();
        texts.push_back({name, label->text(), label->font(), label->contentsRect()});
    }
    for (const QGroupBox* group : window.findChildren<QGroupBox*>()) {
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        texts.push_back({group->objectName(), group->title(), group->font(),
                         group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                        QStyle::SC_GroupBoxLabel, group)});
    }
    for (const QComboBox* combo : window.findChildren<QComboBox*>()) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                           QStyle::SC_ComboBoxEditField, combo);
        for (int i = 0; i < combo->count(); ++i)
            texts.push_back({combo->objectName(), combo->itemText(i), combo->font(), field});
    }
    return texts;
}

} // namespace

TEST_F(GuiTest, EveryTextFitsItsControl) {
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const std::vector<Placed> texts = Texts(*form);
    ASSERT_GE(texts.size(), 10u);
    for (const Placed& placed : texts) {
        // The pixels the text covers across, and the height of a line.
        const QFontMetrics metrics(placed.font);
        const QSize needed(metrics.boundingRect(placed.text).width(), metrics.height());
        EXPECT_TRUE(needed.width() <= placed.area.width() &&
                    needed.height() <= placed.area.height())
            << placed.control.toStdString() << ": \"" << placed.text.toStdString() << "\" needs "
            << needed.width() << " x " << needed.height() << " pixels, its area is "
            << placed.area.width() << " x " << placed.area.height() << " (font "
            << QFontInfo(placed.font).family().toStdString() << ", "
            << QFontInfo(placed.font).pixelSize() << " px)";
    }
}
