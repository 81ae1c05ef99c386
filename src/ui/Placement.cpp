#include "ui/Placement.h"

#include "ui/FrameWatch.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

// The client area's top-left corner that puts the top-left corner of a frame
// of the given extents at `frame`.
QPoint ClientAt(QPoint frame, QMargins extents) {
    return frame + QPoint(extents.left(), extents.top());
}

// Moves the window so that its frame, of the given extents, is at `frame`.
// The client area's geometry is set, which needs no knowledge of the frame.
void MoveFrame(QWidget& window, QPoint frame, QMargins extents) {
    window.setGeometry(QRect(ClientAt(frame, extents), window.size()));
}

// Moves the window so that its frame, of the given extents, is centred on its
// screen.
void Centre(QWidget& window, QMargins extents) {
    if (const QScreen* screen = window.screen()) {
        QRect frame = window.geometry().marginsAdded(extents);
        frame.moveCenter(screen->availableGeometry().center());
        MoveFrame(window, frame.topLeft(), extents);
    }
}

// The frame position given to a window while it was hidden. A window that has
// been on the screen and was closed again no longer knows its frame, and
// moving it would shift it by the frame's width; so the position is only kept,
// given when the window is shown, and given again once it is framed.
class PlacedFrame : public QObject {
public:
    explicit PlacedFrame(QWidget& window) : QObject(&window), window_(window) {
        setObjectName(kName);
        window.installEventFilter(this);
    }

    static PlacedFrame& Of(QWidget& window) {
        QObject* placed = window.findChild<QObject*>(kName, Qt::FindDirectChildrenOnly);
        return placed ? *static_cast<PlacedFrame*>(placed) : *new PlacedFrame(window);
    }

    QPoint Position() const { return window_.isVisible() ? window_.pos() : at_; }

    void MoveTo(QPoint at) {
        at_ = at;
        if (window_.isVisible() || !window_.windowHandle())
            window_.move(at);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show && !event->spontaneous() && window_.windowHandle()) {
            window_.windowHandle()->setFramePosition(at_);
            OnceFramed(window_, [this](QMargins extents) { MoveFrame(window_, at_, extents); });
        }
        return false;
    }

private:
    static constexpr const char* kName = "PlacedFrame";
    QWidget& window_;
    QPoint at_ = window_.pos();
};

// Each time the preview is shown, it gets the main window as its owner.
class OwnerOnShow : public QObject {
public:
    OwnerOnShow(QWidget& preview, QWidget& owner) : QObject(&preview), owner_(owner) {
        preview.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (QWindow* window = static_cast<QWidget*>(watched)->windowHandle())
                window->setTransientParent(owner_.windowHandle());
        return false;
    }

private:
    QWidget& owner_;
};

} // namespace

void ShowCentred(QWidget& window) {
    Centre(window, {});
    window.show();
    OnceFramed(window, [&window](QMargins extents) { Centre(window, extents); });
}

void AttachPreview(QWidget& preview, QWidget& mainWindow) {
    new OwnerOnShow(preview, mainWindow);
}

void SetFrameLeft(QWidget& window, int left) {
    PlacedFrame& placed = PlacedFrame::Of(window);
    placed.MoveTo({left, placed.Position().y()});
}

void SetFrameTop(QWidget& window, int top) {
    PlacedFrame& placed = PlacedFrame::Of(window);
    placed.MoveTo({placed.Position().x(), top});
}
