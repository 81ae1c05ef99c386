#pragma once

#include <QString>

// The modal questions the windows ask: the file dialogs, the program's own
// message boxes and the error box. The program uses QtDialogs; tests answer
// through a fake.

// The settings of the open-picture dialog as stored with the main window;
// `fileName` is the file chosen last.
struct OpenDialogSettings {
    QString title;
    QString filter; // "Description|pattern|Description|pattern..."
    int filterIndex = 1;
    QString fileName;
};

// The settings of the save dialog. The commands write fileName, filter,
// defaultExt and title before every use; filterIndex and initialDir keep what
// the last accepted use left.
struct SaveDialogSettings {
    QString fileName;
    QString filter;
    QString defaultExt;
    QString title;
    int filterIndex = 1;
    QString initialDir;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Both return false when the user cancels; on acceptance they store the
    // chosen full path in fileName (and the chosen filter in filterIndex).
    virtual bool ExecuteOpen(OpenDialogSettings& dialog) = 0;
    virtual bool ExecuteSave(SaveDialogSettings& dialog) = 0;

    // The program's own boxes: no icon, a short caption, modal to the program.
    virtual void Message(const QString& text, const QString& caption) = 0;
    // Yes and No, Yes the default; true for Yes.
    virtual bool AskYesNo(const QString& text, const QString& caption) = 0;

    // The error box: an error icon and OK; the caption is the application
    // title.
    virtual void ErrorBox(const QString& text, const QString& caption) = 0;
};

// The text the error box shows for an error message: a full stop is appended
// when the message is not empty and its last character comes after "." in
// character-code order.
QString ErrorBoxText(const QString& message);
