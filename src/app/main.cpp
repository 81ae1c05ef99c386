#include "ui/QtDialogs.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <QApplication>
#include <QScreen>
#include <QWindow>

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
    // The preview belongs to the main window: it has no task-bar entry of its
    // own and is hidden while the program is minimised.
    textureForm.winId();
    textureForm.windowHandle()->setTransientParent(mainForm.windowHandle());
    return app.exec();
}
