// The log follows its newest line: after every line added, that line is in
// the visible part of the log, however many lines came before it and wherever
// the user had scrolled.
#include "GuiFixture.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>

namespace {

// Where the log's last line lies in its viewport, from the document's layout
// and the scroll bar's value.
QRect LastLineInViewport(const QTextEdit& log) {
    const QTextBlock last = log.document()->lastBlock();
    const QRectF block = log.document()->documentLayout()->blockBoundingRect(last);
    return block.toAlignedRect().translated(-log.horizontalScrollBar()->value(),
                                            -log.verticalScrollBar()->value());
}

} // namespace

class LogTest : public GuiTest {
protected:
    void SetUp() override {
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        log = Control<QTextEdit>("EditLog");
    }

    void ExpectLastLineVisible(const char* when) const {
        const QRect line = LastLineInViewport(*log);
        EXPECT_TRUE(log->viewport()->rect().contains(line))
            << when << ": last line at y " << line.top() << ".." << line.bottom()
            << ", viewport height " << log->viewport()->height();
    }

    QTextEdit* log = nullptr;
};

TEST_F(LogTest, EveryLineAddedIsInViewEvenPastTheLogsHeight) {
    for (int i = 1; i <= 40; ++i) {
        form->AddLog(QStringLiteral("line %1").arg(i));
        ExpectLastLineVisible(qPrintable(QStringLiteral("after line %1").arg(i)));
    }
    ASSERT_GT(log->verticalScrollBar()->maximum(), 0) << "the log is taller than its view";
    EXPECT_EQ(log->verticalScrollBar()->value(), log->verticalScrollBar()->maximum());
    EXPECT_EQ(Log().back(), "line 40");
}

TEST_F(LogTest, ANewLineIsInViewAfterTheUserScrolledUp) {
    for (int i = 1; i <= 40; ++i)
        form->AddLog(QStringLiteral("line %1").arg(i));
    log->verticalScrollBar()->setValue(0);
    form->AddLog(QStringLiteral("a later line"));
    ExpectLastLineVisible("after the user scrolled to the top");
}

TEST_F(LogTest, ConversionsResultLineIsInView) {
    // Pictures loaded and converted through the buttons until the log is
    // taller than its view; the last line is the conversion's result.
    for (int i = 0; i < 6; ++i) {
        LoadImage(fixtures::SolidImage(8, 8, 0x336699), QStringLiteral("pic %1.bmp").arg(i));
        Click("BtnConvert");
    }
    ASSERT_GT(log->verticalScrollBar()->maximum(), 0) << "the log is taller than its view";
    ASSERT_TRUE(Log().back().startsWith("Taken Time")) << Log().back().toStdString();
    ExpectLastLineVisible("after the last conversion");
}
