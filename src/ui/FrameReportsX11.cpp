// X11: the window manager reports the frame it drew around a window in the
// window's _NET_FRAME_EXTENTS property (left, right, top, bottom).
#include "ui/FrameWatch.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMoveEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

template <class Reply> using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// The atom _NET_FRAME_EXTENTS of the X server.
std::optional<xcb_atom_t> FrameExtentsAtom(xcb_connection_t* connection) {
    static const std::optional<xcb_atom_t> atom = [connection]() -> std::optional<xcb_atom_t> {
        static constexpr char kName[] = "_NET_FRAME_EXTENTS";
        const xcb_intern_atom_cookie_t cookie =
            xcb_intern_atom(connection, 0, sizeof kName - 1, kName);
        const ReplyPtr<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
        if (!reply)
            return std::nullopt;
        return reply->atom;
    }();
    return atom;
}

// The frame's extents as the window's _NET_FRAME_EXTENTS property gives them;
// none when the property is missing or malformed.
std::optional<QMargins> ReadFrameExtents(xcb_connection_t* connection, xcb_window_t window,
                                         xcb_atom_t extents) {
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4);
    const ReplyPtr<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16)
        return std::nullopt;
    const auto* value = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    const auto side = [value](int i) { return int(value[i]); };
    return QMargins(side(0), side(2), side(1), side(3));
}

// A widget keeps the frame it last read from its window until the window
// moves; a window that the report finds where it belongs does not move. So,
// once Qt has taken the report in (the next turn of the event loop), the
// widget is told that its window is where it is, and reads the frame again.
void RereadFrameOnceTakenIn(QWindow* window) {
    QMetaObject::invokeMethod(
        window,
        [window] {
            QMoveEvent here(window->position(), window->position());
            QCoreApplication::sendEvent(window, &here);
        },
        Qt::QueuedConnection);
}

// Calls `framed` once, from within the event that brings the window
// manager's report of the window's frame, with the extents read from the
// report: Qt has not yet taken the report in, so its own idea of the frame
// may still be the old one.
class FrameReportWatch : public QObject, public QAbstractNativeEventFilter {
public:
    FrameReportWatch(QWidget& window, Framed framed, xcb_connection_t* connection,
                     xcb_atom_t extents)
        : QObject(&window), window_(window.windowHandle()), framed_(std::move(framed)),
          connection_(connection), extents_(extents) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~FrameReportWatch() override { Stop(); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (stopped_ || type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (!window_ || property->atom != extents_ || property->state != XCB_PROPERTY_NEW_VALUE ||
            WId(property->window) != window_->winId())
            return false;
        if (const auto extents = ReadFrameExtents(connection_, property->window, extents_)) {
            Stop();
            framed_(*extents);
            RereadFrameOnceTakenIn(window_);
            deleteLater();
        }
        return false;
    }

private:
    void Stop() {
        if (!stopped_)
            QCoreApplication::instance()->removeNativeEventFilter(this);
        stopped_ = true;
    }

    // The window's handle, which Qt may replace while the window is hidden.
    QPointer<QWindow> window_;
    Framed framed_;
    xcb_connection_t* connection_;
    xcb_atom_t extents_;
    bool stopped_ = false;
};

} // namespace

bool WatchFrameReports(QWidget& window, Framed& framed) {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || !window.windowHandle())
        return false;
    const std::optional<xcb_atom_t> extents = FrameExtentsAtom(connection);
    if (!extents)
        return false;
    new FrameReportWatch(window, std::move(framed), connection, *extents);
    return true;
}
