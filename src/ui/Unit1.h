#pragma once

#include "codegen/CodeBuffer.h"
#include "export/FileSaver.h"
#include "ui/Dialogs.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Ui {
class TMForm;
}
class TTextureForm;
namespace quorvin {
struct Picture;
}

// The main window: every control and command of the program. The commands
// call the core and set a row of the control-state table; the rules live in
// the core.
class TMForm : public QWidget {
    Q_OBJECT
public:
    // `codeLimit` is the largest C text, in characters, a conversion may
    // allocate; a larger one fails with OutOfMemory.
    TMForm(Dialogs& dialogs, TTextureForm& textureForm, QWidget* parent = nullptr,
           std::int64_t codeLimit = quorvin::CodeBuffer::kDefaultLimit);
    ~TMForm() override;

    // Rows of the control-state table.
    enum class Stage { Started, Accepted, Rejected, Converting, Converted };

    // Appends one line to the operation log and shows it at once, scrolled so
    // that the new line is in view. Throws
    // OutOfResources("RichEdit line insertion error") when the log is full.
    void AddLog(const QString& text);
    // The log's capacity in lines.
    static constexpr int kLogCapacity = 65535;

    // Commands, one per button.
    void BtnLoadImageClick();
    void BtnConvertClick();
    void BtnSaveClick();
    void BtnCopy2ClipboardClick();
    void BtnSaveToBinClick();

    // The C text of the last conversion.
    const quorvin::CodeBuffer& Code() const { return CodeBuf; }

protected:
    bool event(QEvent* event) override;

private:
    void FormCreate();
    void FormActivate();
    void ApplyState(Stage stage);
    void GlideToCorner();
    void PlacePreview(bool leftFirst);
    void ShowResolution(const quorvin::Picture& bitmap);
    void SetValNameFromFile(const QString& path);
    std::string ValName() const;
    void MakeCode();
    // Runs the save dialog with the given settings and, unless the user
    // cancels or declines to overwrite, writes what `produce` gives.
    void SaveThroughDialog(const QString& fileName, const QString& filter,
                           const QString& defaultExt, const QString& title,
                           const std::function<void(const quorvin::ByteSink&)>& produce);
    void Connect(QWidget* button, void (TMForm::*command)());

    Dialogs& dialogs_;
    TTextureForm& TextureForm;
    std::unique_ptr<Ui::TMForm> ui_;
    OpenDialogSettings OpenPictureDialog;
    SaveDialogSettings SaveDialog;

    quorvin::CodeBuffer CodeBuf;
    int ImageWidth = 0;
    int ImageHeight = 0;
    bool FirstActivate = true;
};
