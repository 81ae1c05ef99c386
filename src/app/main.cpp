#include "ui/QtDialogs.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QtDialogs dialogs;
    TTextureForm textureForm;
    TMForm mainForm(dialogs, textureForm);

    // Centred on the screen the first time it is shown.
    if (const QScreen* screen = mainForm.screen()) {
        QRect frame = mainForm.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        mainForm.move(frame.topLeft());
    }
    mainForm.show();
    return app.exec();
}
