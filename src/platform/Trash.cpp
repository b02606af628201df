#include "platform/Trash.h"

#include "platform/FileReader.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace Trash {

namespace {

constexpr int nameBytes = 255;
constexpr char infoSuffix[] = ".trashinfo";

QByteArray bytes(const QString& path) {
    return QFile::encodeName(path);
}

Error failure(const QString& what, int err) {
    return Error{what + QStringLiteral(": ") + Error::systemText(err), err};
}

bool statOf(const QString& path, struct stat& st, bool follow = true) {
    const QByteArray b = bytes(path);
    return (follow ? ::stat(b.constData(), &st) : ::lstat(b.constData(), &st)) == 0;
}

// The device of the nearest folder of the path that exists.
std::optional<dev_t> deviceOfNearest(QString path) {
    struct stat st;
    for (;;) {
        if (statOf(path, st))
            return st.st_dev;
        const QString parent = QFileInfo(path).path();
        if (parent == path || parent.isEmpty())
            return std::nullopt;
        path = parent;
    }
}

// Makes a folder of the user's own, private, refusing anything at the place
// that is not a real folder owned by the user (a link could send the files
// anywhere).
Result<void> ownFolder(const QString& path) {
    const QByteArray b = bytes(path);
    if (::mkdir(b.constData(), 0700) != 0 && errno != EEXIST)
        return failure(QStringLiteral("cannot make ") + path, errno);
    struct stat st;
    if (::lstat(b.constData(), &st) != 0)
        return failure(QStringLiteral("cannot read ") + path, errno);
    if (!S_ISDIR(st.st_mode))
        return Error{path + QStringLiteral(" is not a folder"), ENOTDIR};
    if (st.st_uid != ::getuid())
        return Error{path + QStringLiteral(" belongs to another user"), EACCES};
    return {};
}

// A Trash with its two folders, made as needed.
Result<void> ready(const QString& trash) {
    for (const QString& folder : {trash, trash + QStringLiteral("/files"), trash + QStringLiteral("/info")})
        if (Result<void> made = ownFolder(folder); !made.ok())
            return made;
    return {};
}

// The top folder of the volume the folder lies on: the highest folder above
// it on the same device.
QString topFolder(const QString& folder, dev_t device) {
    QString top = folder;
    for (;;) {
        const QString parent = QFileInfo(top).path();
        struct stat st;
        if (parent == top || !statOf(parent, st) || st.st_dev != device)
            return top;
        top = parent;
    }
}

// The volume's Trash: the shared ".Trash" an administrator made (a real
// folder with the sticky bit) holding one folder per user, else the user's
// own ".Trash-UID".
Result<QString> volumeTrash(const QString& top) {
    const QString uid = QString::number(::getuid());
    const QString shared = top + QStringLiteral("/.Trash");
    struct stat st;
    if (statOf(shared, st, false) && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const QString mine = shared + QLatin1Char('/') + uid;
        if (ready(mine).ok())
            return mine;
    }
    const QString own = top + QStringLiteral("/.Trash-") + uid;
    if (Result<void> made = ready(own); !made.ok())
        return Error{QStringLiteral("no Trash can be made on the volume at ") + top + QStringLiteral(" (") +
                         made.error().text + QLatin1Char(')'),
                     made.error().errnum};
    return own;
}

// Percent-encoded as in a URL, keeping the slashes.
QByteArray encodedPath(const QString& path) {
    return bytes(path).toPercentEncoding("/");
}

// The name cut at a character boundary so that it plus the extra bytes fits
// one file name.
QString fitting(const QString& stem, qsizetype extraBytes) {
    const qsizetype budget = nameBytes - extraBytes;
    if (stem.toUtf8().size() <= budget)
        return stem;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, stem);
    finder.toEnd();
    qsizetype at = stem.size();
    while (at > 0 && stem.left(at).toUtf8().size() > budget)
        at = finder.toPreviousBoundary();
    return at > 0 ? stem.left(at) : QStringLiteral("file");
}

// The n-th name tried for a file in the Trash: its own, then "name.2.ext" ...
QString candidate(const QString& name, int n) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    const QString number = n > 1 ? QLatin1Char('.') + QString::number(n) : QString();
    const qsizetype extra = (number + ext + QLatin1String(infoSuffix)).toUtf8().size();
    return fitting(stem, extra) + number + ext;
}

bool writeAll(int fd, const QByteArray& data) {
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Renames without replacing anything at the target.
int renameNew(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: the name was checked free just before.
    struct stat st;
    if (::lstat(to.constData(), &st) == 0)
        return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

}  // namespace

QString homeTrash() {
    const QByteArray value = qgetenv("XDG_DATA_HOME");
    const QString data = !value.isEmpty() && value.startsWith('/') ? QFile::decodeName(value)
                                                                   : QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(data) + QStringLiteral("/Trash");
}

Result<QString> folderFor(const QString& path) {
    struct stat st;
    if (!statOf(path, st, false))
        return failure(QStringLiteral("cannot read ") + path, errno);
    const QString home = homeTrash();
    if (deviceOfNearest(home) == st.st_dev) {
        if (Result<void> made = ready(home); !made.ok())
            return made.error();
        return home;
    }
    // The folder's real place: a link in the path must not lead the search
    // for the volume's top onto another volume.
    const QString folder = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        return failure(QStringLiteral("cannot read ") + path, errno ? errno : ENOENT);
    return volumeTrash(topFolder(folder, st.st_dev));
}

std::optional<QString> topFolderOf(const QString& trash) {
    if (QDir::cleanPath(trash) == homeTrash())
        return std::nullopt;
    const QString parent = QFileInfo(trash).path();
    // ".Trash/UID" lies one level deeper than ".Trash-UID".
    if (QFileInfo(parent).fileName() == QStringLiteral(".Trash"))
        return QFileInfo(parent).path();
    return parent;
}

Result<Moved> moveToTrash(const QString& path) {
    Result<QString> found = folderFor(path);
    if (!found.ok())
        return found.error();
    const QString trash = found.value();
    const QFileInfo info(path);
    const QString original = QFileInfo(info.absolutePath()).canonicalFilePath() + QLatin1Char('/') + info.fileName();

    // A volume's records are relative to its top folder, so they still hold
    // when the volume is mounted elsewhere.
    QString recorded = original;
    if (const auto top = topFolderOf(trash)) {
        QString prefix = QDir::cleanPath(*top);
        if (!prefix.endsWith(QLatin1Char('/')))
            prefix += QLatin1Char('/');
        if (original.startsWith(prefix))
            recorded = original.mid(prefix.size());
    }
    const QByteArray record =
        QByteArrayLiteral("[Trash Info]\nPath=") + encodedPath(recorded) + QByteArrayLiteral("\nDeletionDate=") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + '\n';

    for (int n = 1; n < 100000; ++n) {
        const QString name = candidate(info.fileName(), n);
        const QString infoFile = trash + QStringLiteral("/info/") + name + QLatin1String(infoSuffix);
        const QString trashed = trash + QStringLiteral("/files/") + name;
        const QByteArray infoBytes = bytes(infoFile);
        // The record claims the name: whoever creates it first owns it.
        const int fd = ::open(infoBytes.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return failure(QStringLiteral("cannot write to the Trash at ") + trash, errno);
        }
        const bool written = writeAll(fd, record) && ::fsync(fd) == 0;
        const int writeError = errno;
        ::close(fd);
        if (!written) {
            ::unlink(infoBytes.constData());
            return failure(QStringLiteral("cannot write to the Trash at ") + trash, writeError);
        }
        const int moved = renameNew(bytes(path), bytes(trashed));
        if (moved == EEXIST) {
            // A file without a record took the name: leave both alone.
            ::unlink(infoBytes.constData());
            continue;
        }
        if (moved != 0) {
            ::unlink(infoBytes.constData());
            return failure(QStringLiteral("cannot move ") + info.fileName() + QStringLiteral(" to the Trash"), moved);
        }
        return Moved{trashed, infoFile};
    }
    return Error{QStringLiteral("the Trash at ") + trash + QStringLiteral(" has no free name for ") + info.fileName(),
                 EEXIST};
}

std::optional<QString> originalPath(const QString& infoFile) {
    const FileReader file(infoFile);
    if (!file.isOpen())
        return std::nullopt;
    const QByteArray text = file.read(0, 64 * 1024);
    bool inGroup = false;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('['))
            inGroup = line == "[Trash Info]";
        else if (inGroup && line.startsWith("Path=")) {
            const QString path = QFile::decodeName(QByteArray::fromPercentEncoding(line.mid(5)));
            if (path.startsWith(QLatin1Char('/')))
                return path;
            const QString trash = QFileInfo(QFileInfo(infoFile).path()).path();
            const auto top = topFolderOf(trash);
            if (!top)
                return std::nullopt;
            return QDir::cleanPath(*top + QLatin1Char('/') + path);
        }
    }
    return std::nullopt;
}

}  // namespace Trash
