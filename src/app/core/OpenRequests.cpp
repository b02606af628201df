#include "app/core/OpenRequests.h"

#include "library/OpenExternal.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The library's own list: its command-line open stands aside while it holds
// requests from outside.
QStringList& pendingList() {
    return ExternalOpen::pending();
}

}  // namespace

OpenRequests& OpenRequests::shared() {
    static OpenRequests step;
    return step;
}

QList<QUrl> OpenRequests::urlsForPaths(const QStringList& paths, const QString& workingFolder) {
    QList<QUrl> urls;
    const QDir base(workingFolder);
    for (const QString& p : paths) {
        if (p.isEmpty())
            continue;
        // Keep a trailing slash: it marks a folder that may not exist yet.
        QString absolute = base.absoluteFilePath(p);
        if (p.endsWith(u'/') && !absolute.endsWith(u'/'))
            absolute += u'/';
        urls.append(QUrl::fromLocalFile(absolute));
    }
    return urls;
}

QString OpenRequests::folderOf(const QUrl& url) {
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    const bool isFolder = info.exists() ? info.isDir() : path.endsWith(u'/');
    return QDir::cleanPath(isFolder ? info.absoluteFilePath() : info.absolutePath());
}

OpenRequests::Outcome OpenRequests::request(const QList<QUrl>& urls, Clock::time_point now) {
    // Anything but a local file (a web link, a remote share's URL) is not a
    // path on this machine and is never read as one.
    QStringList paths;
    for (const QUrl& url : urls)
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(url.toLocalFile());
    if (paths.isEmpty())
        return Outcome::nothing;

    const QString folder = folderOf(QUrl::fromLocalFile(paths.front()));
    // The desktop may deliver one gesture twice (a drop and an open-with of
    // the same item); the second must not reopen the folder.
    if (lastFolder_ && *lastFolder_ == folder && now - lastTime_ < repeatWindow)
        return Outcome::repeated;
    lastFolder_ = folder;
    lastTime_ = now;

    if (activate_)
        activate_();
    if (target_) {
        target_(paths);
        return Outcome::delivered;
    }
    pendingList() = paths;
    return Outcome::pending;
}

const QStringList& OpenRequests::pending() const {
    return pendingList();
}

QStringList OpenRequests::takePending() {
    QStringList taken;
    taken.swap(pendingList());
    return taken;
}
