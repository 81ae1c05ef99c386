#include "ui/Placement.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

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

// The atom _NET_FRAME_EXTENTS of the X server on the xcb platform, the
// property through which the window manager reports the frame it drew around
// a window; none on other platforms.
std::optional<xcb_atom_t> FrameExtentsAtom(xcb_connection_t* connection) {
    static const std::optional<xcb_atom_t> atom = [connection]() -> std::optional<xcb_atom_t> {
        static constexpr char kName[] = "_NET_FRAME_EXTENTS";
        const xcb_intern_atom_cookie_t cookie =
            xcb_intern_atom(connection, 0, sizeof kName - 1, kName);
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
        if (!reply)
            return std::nullopt;
        return reply->atom;
    }();
    return atom;
}

// The frame's extents as the window manager reports them in the window's
// _NET_FRAME_EXTENTS property (left, right, top, bottom); none when the
// property is missing or malformed.
std::optional<QMargins> ReadFrameExtents(xcb_connection_t* connection, xcb_window_t window,
                                         xcb_atom_t extents) {
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4);
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16)
        return std::nullopt;
    const auto* value = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    const auto side = [value](int i) { return int(value[i]); };
    return QMargins(side(0), side(2), side(1), side(3));
}

// Calls `framed(extents)` once, when the window manager has framed the window
// after it was shown, with the extents of that frame: on X11 as soon as the
// window manager reports them on the window (_NET_FRAME_EXTENTS), however
// late a busy machine brings the report, and with the extents read from it;
// on other platforms when the window is first exposed, with the frame Qt
// knows. Only then can the program place the frame; it never waits for a
// time.
template <class Framed> class WhenFramed : public QObject, public QAbstractNativeEventFilter {
public:
    WhenFramed(QWidget& window, Framed framed)
        : QObject(&window), window_(window.windowHandle()), framed_(std::move(framed)) {
        const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        connection_ = x11 ? x11->connection() : nullptr;
        if (connection_)
            extents_ = FrameExtentsAtom(connection_);
        if (extents_)
            QCoreApplication::instance()->installNativeEventFilter(this);
        else
            window_->installEventFilter(this);
    }

    ~WhenFramed() override { Stop(); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (!window_ || property->atom != *extents_ || property->state != XCB_PROPERTY_NEW_VALUE ||
            WId(property->window) != window_->winId())
            return false;
        if (const auto extents = ReadFrameExtents(connection_, property->window, *extents_))
            Report(*extents);
        return false;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Expose && window_->isExposed())
            Report(window_->frameMargins());
        return false;
    }

private:
    void Report(QMargins extents) {
        Stop();
        framed_(extents);
        deleteLater();
    }

    void Stop() {
        if (stopped_)
            return;
        stopped_ = true;
        if (extents_)
            QCoreApplication::instance()->removeNativeEventFilter(this);
        else if (window_)
            window_->removeEventFilter(this);
    }

    // The window's handle, which Qt may replace while the window is hidden.
    QPointer<QWindow> window_;
    Framed framed_;
    xcb_connection_t* connection_ = nullptr;
    std::optional<xcb_atom_t> extents_;
    bool stopped_ = false;
};

template <class Framed> void OnceFramed(QWidget& window, Framed framed) {
    new WhenFramed<Framed>(window, std::move(framed));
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
