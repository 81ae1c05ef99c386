// The real file dialogs, driven through the active modal widget.
#include "support/Fixtures.h"
#include "ui/QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QTimer>

namespace {

// Runs `answer` on the file dialog once it is open.
void WhenDialogOpens(std::function<void(QFileDialog*)> answer) {
    // The zero-delay timer fires only once an event loop runs, which is the modal loop the dialog
    // call under test starts, so the active modal widget at that moment is the file dialog itself.
    QTimer::singleShot(0, [answer] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // A failed assertion here returns from this lambda only, so answer is never called with a
        // null dialog.
        ASSERT_NE(dialog, nullptr);
        answer(dialog);
    });
}

} // namespace

// The base fixture supplies Path and Dir, which every path in these tests goes through.
class FileDialogTest : public fixtures::SandboxTest {};

TEST_F(FileDialogTest, OpenDialogShowsAPreviewAndAcceptsATypedMissingName) {
    QtDialogs dialogs;
    // The filter joins a description and its pattern with '|'; the dialog is expected to show only
    // the description part as its name filter.
    OpenDialogSettings settings{"Select Bitmap Image", "Windosw Bitmap (*bmp)|*bmp", 1, {}};
    fixtures::WriteBmp(Path("shown.bmp"), fixtures::SolidImage(8, 8, 0xFF0000));
    QString title;
    QStringList filters;
    QLabel* preview = nullptr;
    bool previewFilled = false;
    WhenDialogOpens([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        // The preview is picked out by its 160 by 160 size; any other label of that size would be
        // taken as well.
        for (QLabel* label : dialog->findChildren<QLabel*>())
            if (label->size() == QSize(160, 160))
                preview = label;
        dialog->setDirectory(Dir());
        // Emitting currentChanged directly makes the dialog react as if shown.bmp were
        // highlighted, which is what should fill the preview.
        emit dialog->currentChanged(Path("shown.bmp"));
        // Checked inside the callback, while the dialog and its preview label are still open.
        previewFilled = preview && !preview->pixmap().isNull();
        // A name that does not exist is selected and accepted, so the open dialog must take a
        // typed name without requiring the file.
        dialog->selectFile(Path("typed but missing.bmp"));
        static_cast<QDialog*>(dialog)->accept();
    });
    // ExecuteOpen returns true on acceptance and writes the chosen path back into
    // settings.fileName.
    ASSERT_TRUE(dialogs.ExecuteOpen(settings));
    EXPECT_EQ(settings.fileName, Path("typed but missing.bmp"));
    EXPECT_EQ(title, "Select Bitmap Image");
    EXPECT_EQ(filters, QStringList{"Windosw Bitmap (*bmp)"});
    EXPECT_NE(preview, nullptr) << "a picture preview beside the file list";
    EXPECT_TRUE(previewFilled);

    // Rejecting makes ExecuteOpen return false.
    WhenDialogOpens([](QFileDialog* dialog) { dialog->reject(); });
    EXPECT_FALSE(dialogs.ExecuteOpen(settings));
}

TEST_F(FileDialogTest, SaveDialogNeverAsksItselfAndRemembersTheFilter) {
    QtDialogs dialogs;
    fixtures::WriteBytes(Path("exists.cpp"), "old");
    SaveDialogSettings settings{
        Path("exists.cpp"), "C file|*.c|CPP file|*.cpp", "c", "Save C file as ...", 1, {}};
    QString title;
    WhenDialogOpens([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        // The dialog must not ask about overwriting itself; the program's own question about
        // existing files is checked in the export tests.
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
        EXPECT_EQ(dialog->defaultSuffix(), "c");
        // Choosing the second entry comes back as filterIndex 2, so the index counts from 1.
        dialog->selectNameFilter("CPP file (*.cpp)");
        static_cast<QDialog*>(dialog)->accept(); // an existing file: no question of its own
    });
    ASSERT_TRUE(dialogs.ExecuteSave(settings));
    EXPECT_EQ(title, "Save C file as ...");
    EXPECT_EQ(settings.fileName, Path("exists.cpp"));
    EXPECT_EQ(settings.filterIndex, 2);

    QString preselected;
    // This run reuses the settings, whose filterIndex is now 2, so the dialog should open with the
    // CPP entry already chosen.
    WhenDialogOpens([&](QFileDialog* dialog) {
        preselected = dialog->selectedNameFilter();
        dialog->selectFile(Path("plain"));
        static_cast<QDialog*>(dialog)->accept();
    });
    ASSERT_TRUE(dialogs.ExecuteSave(settings));
    EXPECT_EQ(preselected, "CPP file (*.cpp)");
    // Only the "plain." prefix is checked, so either the default suffix or the chosen filter's
    // extension may be the one appended.
    EXPECT_TRUE(settings.fileName.startsWith(Path("plain."))) << settings.fileName.toStdString();
}
