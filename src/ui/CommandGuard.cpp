/*
 * Runs UI commands so that no exception escapes: each kind caught becomes a message in the error
 * box. ErrorBoxText adds the closing full stop, and if the error box itself throws, the message is
 * logged with qCritical.
 */
#include "ui/CommandGuard.h"

#include "ui/Dialogs.h"

#include <QCoreApplication>

#include <exception>
#include <new>

QString ErrorBoxText(const QString& message) {
    // back() is read only after the empty check; "Failed" gains a '.', while "Failed!" keeps its
    // '!' because 0x21 comes before '.'.
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

namespace {

void ReportEscapedError(Dialogs& dialogs, const QString& message) noexcept {
    try {
        dialogs.ErrorBox(ErrorBoxText(message), QCoreApplication::applicationName());
    } catch (...) {
        qCritical("%s", qPrintable(message)); // the error box itself failed
    }
}

} // namespace

void RunCommand(Dialogs& dialogs, const std::function<void()>& command) noexcept {
    try {
        command();
    } catch (const std::bad_alloc&) {
        ReportEscapedError(dialogs, QStringLiteral("Out of memory"));
    } catch (const std::exception& error) {
        ReportEscapedError(dialogs, QString::fromLocal8Bit(error.what()));
    } catch (...) {
        ReportEscapedError(dialogs, QStringLiteral("Unknown error"));
    }
}
