/*
 * Implements the program's dialogs on Qt widgets. Open and save use Qt's own, non-native file
 * dialog, which lets the open dialog take a picture preview, and the three message boxes run
 * application-modal. Settings go in through the settings structs, and the chosen name, plus the
 * chosen filter when saving, comes back through them. Both file dialogs return false when
 * cancelled.
 */
#include "ui/QtDialogs.h"

#include "intake/PictureLoader.h"
#include "ui/PictureImage.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>

// Example: "C file|*.c|CPP file|*.cpp" gives "C file (*.c)" and "CPP file (*.cpp)".
QStringList NameFilters(const QString& filter) {
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    // Only whole description/pattern pairs are read; a trailing description without a pattern is
    // dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        const QString& pattern = parts[i + 1];
        const QString suffix = QStringLiteral("(%1)").arg(pattern);
        // A description that already ends in "(pattern)" is kept, so "Bitmap (*.bmp)|*.bmp" stays
        // "Bitmap (*.bmp)" and is not doubled.
        filters << (description.endsWith(suffix)
                        ? description
                        : QStringLiteral("%1 %2").arg(description, suffix));
    }
    return filters;
}

namespace {

// A picture preview beside the file list, as picture dialogs have.
void AddPreview(QFileDialog& dialog) {
    // Relies on the non-native dialog's layout being a grid; any other layout gets no preview.
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (!grid)
        return;
    auto* preview = new QLabel(&dialog);
    preview->setFixedSize(160, 160);
    preview->setAlignment(Qt::AlignCenter);
    preview->setFrameShape(QFrame::StyledPanel);
    // Placed in a new column right of the existing ones, in row 1.
    grid->addWidget(preview, 1, grid->columnCount(), 1, 1);
    QObject::connect(
        &dialog, &QFileDialog::currentChanged, preview, [preview](const QString& path) {
            QImage image;
            try {
                // Directories and names that do not exist give no picture, and load errors are
                // swallowed, so both show "(None)".
                if (QFileInfo(path).isFile())
                    image = ImageOf(LoadWindowPicture(QFile::encodeName(path).toStdString()));
            } catch (const std::exception&) { // no preview for what does not load
            }
            // Only shrinks: pictures of up to 160 x 160 are shown at their own size.
            if (image.width() > 160 || image.height() > 160)
                image = image.scaled(160, 160, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            preview->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
            preview->setText(image.isNull() ? QStringLiteral("(None)") : QString());
        });
}

// Application-modal: input to every other window is blocked until the box closes.
int Show(QMessageBox& box) {
    box.setWindowModality(Qt::ApplicationModal);
    return box.exec();
}

} // namespace

bool QtDialogs::ExecuteOpen(OpenDialogSettings& settings) {
    QFileDialog dialog(nullptr, settings.title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile); // a typed name need not exist
    const QStringList filters = NameFilters(settings.filter);
    dialog.setNameFilters(filters);
    // filterIndex counts from 1; 0 or an index beyond the list leaves Qt's first filter.
    if (settings.filterIndex >= 1 && settings.filterIndex <= filters.size())
        dialog.selectNameFilter(filters[settings.filterIndex - 1]);
    if (!settings.fileName.isEmpty())
        dialog.selectFile(settings.fileName);
    AddPreview(dialog);
    // Closing the dialog, or accepting it with nothing selected, leaves settings.fileName
    // unchanged.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    settings.fileName = dialog.selectedFiles().constFirst();
    return true;
}

bool QtDialogs::ExecuteSave(SaveDialogSettings& settings) {
    // initialDir opens the dialog in that directory.
    QFileDialog dialog(nullptr, settings.title, settings.initialDir);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite); // the command asks itself
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const QStringList filters = NameFilters(settings.filter);
    dialog.setNameFilters(filters);
    if (settings.filterIndex >= 1 && settings.filterIndex <= filters.size())
        dialog.selectNameFilter(filters[settings.filterIndex - 1]);
    // Qt appends this suffix to a typed name that has none.
    dialog.setDefaultSuffix(settings.defaultExt);
    dialog.selectFile(settings.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    settings.fileName = dialog.selectedFiles().constFirst();
    // Written back as an index from 1; a filter not in the list (indexOf -1) gives 0.
    settings.filterIndex = int(filters.indexOf(dialog.selectedNameFilter())) + 1;
    return true;
}

void QtDialogs::Message(const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
    Show(box);
}

bool QtDialogs::AskYesNo(const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Yes | QMessageBox::No);
    // Yes is the default button, so Enter answers Yes.
    box.setDefaultButton(QMessageBox::Yes);
    // Every other outcome, No or closing the box, gives false.
    return Show(box) == QMessageBox::Yes;
}

void QtDialogs::ErrorBox(const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
    Show(box);
}
