/*
 * Builds the main window and runs its five button commands: loading a bitmap into the texture
 * form, converting it into C text kept in CodeBuf, saving that text or the picture as a texture
 * file, and copying the text to the clipboard. Each click, and each activation of the window, runs
 * through RunCommand with the dialogs. Commands end by applying a row of the control-state table:
 * convert and texture save become usable after an accepted load, C save and copy after a
 * conversion. Loading stores the picture's size, which the conversion later uses to size the
 * buffer.
 */
#include "ui/Unit1.h"

#include "codegen/CArrayGenerator.h"
#include "common/Errors.h"
#include "export/FileSaver.h"
#include "export/TextureWriter.h"
#include "intake/PictureLoader.h"
#include "intake/SizeCheck.h"
#include "intake/ValName.h"
#include "ui/Clock.h"
#include "ui/CommandGuard.h"
#include "ui/Controls.h"
#include "ui/Glide.h"
#include "ui/Placement.h"
#include "ui/Unit2.h"
#include "ui_Unit1.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTextCursor>

#include <chrono>
#include <thread>

using namespace quorvin;

namespace {

// Uses the local 8-bit encoding, the same one ValName and SetValNameFromFile use the other way
// round.
QString Str(std::string_view text) {
    return QString::fromLocal8Bit(text.data(), qsizetype(text.size()));
}

// Blocks the GUI thread; nothing else is handled while it sleeps.
void Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

// The hints give a title bar, system menu, minimise and close, but no maximise button; with
// setFixedSize the window cannot be resized.
TMForm::TMForm(Dialogs& dialogs, TTextureForm& textureForm, QWidget* parent, std::int64_t codeLimit)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      dialogs_(dialogs), TextureForm(textureForm), ui_(std::make_unique<Ui::TMForm>()),
      CodeBuf(codeLimit) {
    // Must come first: Connect and FormCreate reach the controls through ui_.
    ui_->setupUi(this);
    setFixedSize(266, 338);
    // Each save replaces SaveDialog's title and filter, so these first values hold only until the
    // first save.
    OpenPictureDialog.title = QStringLiteral("Select Bitmap Image");
    OpenPictureDialog.filter = QStringLiteral("Windosw Bitmap (*bmp)|*bmp");
    SaveDialog.title = QStringLiteral("Save as");
    SaveDialog.filter = QStringLiteral("C file|*.c|CPP file|*.cpp");

    Connect(ui_->BtnLoadImage, &TMForm::BtnLoadImageClick);
    Connect(ui_->BtnConvert, &TMForm::BtnConvertClick);
    Connect(ui_->BtnSave, &TMForm::BtnSaveClick);
    Connect(ui_->BtnCopy2Clipboard, &TMForm::BtnCopy2ClipboardClick);
    Connect(ui_->BtnSaveToBin, &TMForm::BtnSaveToBinClick);
    // Runs after the buttons are connected and leaves all five table controls disabled
    // (Stage::Started).
    FormCreate();
}

TMForm::~TMForm() = default;

// Every passed widget is taken to be a QPushButton; its command runs inside RunCommand, as
// FormActivate does.
void TMForm::Connect(QWidget* button, void (TMForm::*command)()) {
    connect(static_cast<QPushButton*>(button), &QPushButton::clicked, this,
            [this, command] { RunCommand(dialogs_, [this, command] { (this->*command)(); }); });
}

void TMForm::FormCreate() {
    QCoreApplication::setApplicationName(Str(kProgramTitle));
    setWindowTitle(Str(kProgramCaption));
    ui_->LabelCopyright->setText(Str(kCreditText));
    const QFont font = LayoutFont();
    setFont(font);
    ui_->EditLog->setFont(font);
    FirstActivate = true;
    ApplyState(Stage::Started);
}

bool TMForm::event(QEvent* event) {
    // Qt sends WindowActivate on every activation; FormActivate acts only on the first.
    if (event->type() == QEvent::WindowActivate)
        RunCommand(dialogs_, [this] { FormActivate(); });
    return QWidget::event(event);
}

void TMForm::FormActivate() {
    if (!FirstActivate)
        return;
    FirstActivate = false;
    // Runs once, at the first activation, through FirstActivate.
    TextureForm.EnsureBitmap();
}

// The control-state table: for each stage, the enabled state of BtnConvert,
// LEDIT_ValName, BtnSave, BtnSaveToBin and BtnCopy2Clipboard, set in that
// order; an empty entry keeps the state.
void TMForm::ApplyState(Stage stage) {
    using S = std::optional<bool>;
    struct Row {
        S convert, valName, save, saveToBin, copy;
    };
    // Example: Rejected disables convert, save, texture save and copy, but leaves LEDIT_ValName as
    // the last accepted load set it.
    const auto row = [stage]() -> Row {
        switch (stage) {
        case Stage::Started:
            return {false, false, false, false, false};
        case Stage::Accepted:
            return {true, true, false, true, false};
        case Stage::Rejected:
            return {false, {}, false, false, false};
        case Stage::Converting:
            return {false, {}, false, false, false};
        case Stage::Converted:
            return {true, {}, true, true, true};
        }
        // A stage outside the switch gives an all-empty row, which changes nothing.
        return {};
    }();
    const std::pair<QWidget*, S> order[] = {{ui_->BtnConvert, row.convert},
                                            {ui_->LEDIT_ValName, row.valName},
                                            {ui_->BtnSave, row.save},
                                            {ui_->BtnSaveToBin, row.saveToBin},
                                            {ui_->BtnCopy2Clipboard, row.copy}};
    for (const auto& [control, enabled] : order)
        if (enabled)
            control->setEnabled(*enabled);
}

void TMForm::AddLog(const QString& text) {
    QTextDocument* doc = ui_->EditLog->document();
    // An empty document already has one block, so the check trips once 65535 lines are present.
    if (doc->blockCount() >= kLogCapacity)
        throw OutOfResources("RichEdit line insertion error");
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    // The first line goes into the empty document's existing block; later lines each open a new
    // block.
    if (!doc->isEmpty())
        cursor.insertBlock();
    cursor.insertText(text);
    // Paints at once, because commands such as the conversion keep the event loop from running
    // until they end.
    ui_->EditLog->viewport()->repaint();
}

void TMForm::BtnLoadImageClick() {
    if (!dialogs_.ExecuteOpen(OpenPictureDialog))
        return;
    const QString path = OpenPictureDialog.fileName;
    // The open dialog accepts typed names that need not exist, so a name that is not a file ends
    // the command silently.
    if (!QFileInfo(path).isFile())
        return;
    // Exceptions from LoadPicture leave the command before any window moves or any state changes.
    TextureForm.SetPicture(LoadPicture(QFile::encodeName(path).toStdString()));

    // Glide and first placement happen even for a picture that the size check below rejects.
    GlideToCorner();
    PlacePreview(false);
    ImageWidth = TextureForm.Loaded().Width();
    ImageHeight = TextureForm.Loaded().Height();

    const SizeVerdict verdict = CheckTextureSize(ImageWidth, ImageHeight);
    // A non-square picture only gets a warning; acceptance depends on the verdict alone.
    if (verdict.notSquare) {
        dialogs_.Message(Str(kNotSquare.message), Str(kNotSquare.caption));
        AddLog(Str(kNotSquare.log));
    }
    if (!verdict.Accepted()) {
        dialogs_.Message(Str(verdict.failure->message), Str(verdict.failure->caption));
        AddLog(Str(verdict.failure->log));
        // The rejected picture now sits in the preview: nothing may convert
        // or export it, nor hand out an earlier picture's text as its own.
        ApplyState(Stage::Rejected);
        return;
    }

    // Placed again, left edge first, now that the picture is accepted.
    PlacePreview(true);
    TextureForm.TextureImage()->resize(ImageWidth, ImageHeight);
    TextureForm.FitToImage();
    ShowResolution(TextureForm.Loaded());
    SetValNameFromFile(path);
    AddLog(QStringLiteral("Success::Load-BMP"));
    AddLog(QFileInfo(path).fileName());
    ApplyState(Stage::Accepted);
    TextureForm.show();
    TextureForm.raise();
}

// Trace from {45, 30}: {25, 10}, {5, 0}, {0, 0}; each step subtracts 20 and stops at 0.
void TMForm::GlideToCorner() {
    GlidePoint at{x(), y()};
    while (GlideGoesOn(at)) {
        at = GlideStep(at);
        // Left and top are moved in two calls, each keeping the other's current value.
        move(at.left, y());
        move(x(), at.top);
        // Draws each step, since the loop does not return to the event loop.
        repaint();
    }
    // The loop does not run when both coordinates start at 0 or below, e.g. {-10, -5}; these
    // clamps move such a window to 0.
    if (x() < 0)
        move(0, y());
    if (y() < 0)
        move(x(), 0);
}

void TMForm::PlacePreview(bool leftFirst) {
    // x() and y() are the frame's position, so the preview's frame starts at the main window
    // frame's right edge, tops aligned.
    const int left = x() + frameGeometry().width();
    // SetFrameLeft keeps the current top and SetFrameTop the current left; the order only decides
    // which edge is set first. A hidden preview just records the position.
    if (leftFirst) {
        SetFrameLeft(TextureForm, left);
        SetFrameTop(TextureForm, y());
    } else {
        SetFrameTop(TextureForm, y());
        SetFrameLeft(TextureForm, left);
    }
}

void TMForm::ShowResolution(const Picture& bitmap) {
    // Replaces the whole log, so each accepted load starts a fresh log with the resolution line.
    ui_->EditLog->setPlainText(
        QStringLiteral("resolution = %1x%2").arg(bitmap.Width()).arg(bitmap.Height()));
}

void TMForm::SetValNameFromFile(const QString& path) {
    const QByteArray bytes = path.toLocal8Bit();
    ui_->LEDIT_ValName->setText(
        Str(ValNameFromPath({bytes.constData(), std::size_t(bytes.size())})));
}

std::string TMForm::ValName() const {
    // Reads the edit's current text, so names the user typed after loading are the ones used.
    return ui_->LEDIT_ValName->text().toLocal8Bit().toStdString();
}

void TMForm::BtnConvertClick() {
    // If MakeCode throws, Converted is not applied and the Converting row, with convert, save and
    // copy disabled, stays.
    ApplyState(Stage::Converting);
    AddLog(QStringLiteral("Now converting texture ..."));
    AddLog(QStringLiteral("Wait a moment ..."));
    MakeCode();
    ApplyState(Stage::Converted);
}

void TMForm::MakeCode() {
    AddLog(QStringLiteral("Allocating memory ...."));
    // The name is read before the allocation so that a name longer than the
    // usual capacity still gets room for itself.
    const std::string name = ValName();
    // The old text is cleared before Allocate sizes the buffer from the stored picture size, the
    // name's length and the credit text. Allocate fails with OutOfMemory past codeLimit.
    CodeBuf.ClearCode();
    CodeBuf.Allocate(CodeCapacity(ImageWidth, ImageHeight, name.size(), kCreditText));
    Sleep(1);
    // Integer division: 5000 bytes shows as 4.
    AddLog(QStringLiteral("Alloc = %1Kbytes").arg(CodeBuf.Size() / 1024));
    Sleep(1);
    const std::uint32_t start = TickCount();
    AddLog(QStringLiteral("Start::Convert"));
    // Converts the loaded picture's rows and reports progress in percent to the progress bar.
    GenerateCode(CodeBuf, TextureForm.Loaded().Rows(), name, kCreditText,
                 [this](int percent) { ui_->ProgressBar->SetProgress(percent); });
    const std::uint32_t end = TickCount();
    AddLog(QStringLiteral("End::Convert"));
    AddLog(QStringLiteral("Taken Time =%1seconds").arg(ElapsedSeconds(start, end)));
}

void TMForm::SaveThroughDialog(const QString& fileName, const QString& filter,
                               const QString& defaultExt, const QString& title,
                               const std::function<void(const ByteSink&)>& produce) {
    // SaveDialog persists between saves, and ExecuteSave writes the chosen filterIndex back. So
    // picking CPP (index 2) preselects CPP at the next C save, while the one-filter TEX save
    // ignores index 2 as out of range.
    SaveDialog.fileName = fileName;
    SaveDialog.filter = filter;
    SaveDialog.defaultExt = defaultExt;
    SaveDialog.title = title;
    if (!dialogs_.ExecuteSave(SaveDialog))
        return;
    const QString path = SaveDialog.fileName;
    // This is the only overwrite question, since ExecuteSave turns Qt's own off.
    if (QFileInfo(path).isFile() &&
        !dialogs_.AskYesNo(QStringLiteral("Do you want to overwrite file ?"),
                           QStringLiteral("Exists File!")))
        return;
    try {
        SaveFile(QFile::encodeName(path).toStdString(), produce);
    } catch (const FileFailure& failure) {
        // Only a failure to create the file becomes this message; every other stage goes on to
        // RunCommand.
        if (failure.Error().stage != FileStage::Create)
            throw; // the error box, with the system's reason
        dialogs_.Message(QStringLiteral("Error currupted while writing file"),
                         QStringLiteral("error!"));
    }
}

void TMForm::BtnSaveClick() {
    // Suggests the value name plus ".c" and writes the text of the last conversion.
    SaveThroughDialog(ui_->LEDIT_ValName->text() + QStringLiteral(".c"),
                      QStringLiteral("C file|*.c|CPP file|*.cpp"), QStringLiteral("c"),
                      QStringLiteral("Save C file as ..."),
                      [this](const ByteSink& sink) { sink(CodeBuf.Text()); });
}

void TMForm::BtnSaveToBinClick() {
    // Writes the loaded picture's rows, so it needs no conversion and is enabled from
    // Stage::Accepted.
    SaveThroughDialog(
        ui_->LEDIT_ValName->text() + QStringLiteral(".tex"), QStringLiteral("TEX file|*.tex"),
        QStringLiteral("tex"), QStringLiteral("Save TEX file as ..."),
        [this](const ByteSink& sink) { WriteTexture(TextureForm.Loaded().Rows(), sink); });
}

void TMForm::BtnCopy2ClipboardClick() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        throw OutOfResources("Cannot open clipboard");
    // setMimeData takes ownership of the object.
    auto* text = new QMimeData;
    text->setText(Str(CodeBuf.Text()));
    clipboard->setMimeData(text); // replaces every format the clipboard held
    // Reading the data back shows whether the clipboard took it; if not, the same error as a
    // missing clipboard is thrown.
    if (clipboard->mimeData() != text)
        throw OutOfResources("Cannot open clipboard");
}
