/*
 * Runs `framed` once per call, through the platform's frame reports when WatchFrameReports takes
 * the call, or else through ExposeWatch. ExposeWatch is owned by the widget, filters the window
 * handle's events until the first Expose that finds the window exposed, passes Qt's frameMargins
 * and then deletes itself.
 */
#include "ui/FrameWatch.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace {

// Calls `framed` with the frame Qt knows when the window is first exposed.
class ExposeWatch : public QObject {
public:
    ExposeWatch(QWidget& window, Framed framed)
        : QObject(&window), window_(window.windowHandle()), framed_(std::move(framed)) {
        window_->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Expose && window_ && window_->isExposed()) {
            window_->removeEventFilter(this);
            framed_(window_->frameMargins());
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWindow> window_;
    Framed framed_;
};

} // namespace

void OnceFramed(QWidget& window, Framed framed) {
    // WatchFrameReports moves from `framed` only when it returns true, so on false it is still
    // whole here.
    if (!WatchFrameReports(window, framed))
        new ExposeWatch(window, std::move(framed));
}
