/*
 * Shows paths in the desktop's file manager by trying three ways in turn: the replacement given to
 * setShower, a ShowItems call on the session bus, and last an ordinary folder opened through
 * QDesktopServices.
 */
#include "library/FileManager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace FileManager {

namespace {

// Kept inside the function, so it is built on first use; while it is empty, no replacement is in
// force.
std::function<void(const QStringList&)>& shower() {
    static std::function<void(const QStringList&)> instance;
    return instance;
}

bool showOverBus(const QStringList& paths) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service).value())
        return false;
    QStringList uris;
    for (const QString& path : paths)
        uris.append(QUrl::fromLocalFile(path).toString());
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       service, QStringLiteral("ShowItems"));
    call << uris << QString();
    // Not waited for: the file manager may take its time to come up.
    return bus.send(call);
}

}  // namespace

void showItems(const QStringList& paths) {
    if (paths.isEmpty())
        return;
    if (shower()) {
        shower()(paths);
        return;
    }
    if (showOverBus(paths))
        return;
    const QFileInfo first(paths.front());
    // For /a/b.jpg this opens /a, and for the folder /a it opens /a itself; the other paths are
    // not looked at.
    QDesktopServices::openUrl(QUrl::fromLocalFile(first.isDir() ? first.absoluteFilePath() : first.absolutePath()));
}

void setShower(std::function<void(const QStringList&)> shower_) {
    shower() = std::move(shower_);
}

}  // namespace FileManager
