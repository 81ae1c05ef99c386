#pragma once

#include "ui/Dialogs.h"

// The dialogs and message boxes of the running program, on Qt's widgets.
class QtDialogs : public Dialogs {
public:
    bool ExecuteOpen(OpenDialogSettings& dialog) override;
    bool ExecuteSave(SaveDialogSettings& dialog) override;
    void Message(const QString& text, const QString& caption) override;
    bool AskYesNo(const QString& text, const QString& caption) override;
    void ErrorBox(const QString& text, const QString& caption) override;
};

// "Description|pattern|..." as Qt's name filters, "Description (pattern)".
QStringList NameFilters(const QString& filter);
