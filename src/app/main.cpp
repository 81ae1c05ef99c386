/*
 * Builds the main form over the dialogs and texture form, shows it centred, then returns the
 * status of Qt's event loop.
 */
#include "ui/Placement.h"
#include "ui/QtDialogs.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QtDialogs dialogs;
    TTextureForm textureForm;
    TMForm mainForm(dialogs, textureForm);
    ShowCentred(mainForm);
    AttachPreview(textureForm, mainForm);
    return app.exec();
}
