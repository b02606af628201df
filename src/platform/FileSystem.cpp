#include "platform/FileSystem.h"

#include "platform/FileNames.h"
#include "platform/Logging.h"
#include "platform/Paths.h"
#include "platform/Temporaries.h"

#include <QFile>
#include <QSet>
#include <QTimeZone>
#include <QUtf8StringView>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace FileSystem {

namespace {

QDateTime toDateTime(const struct timespec& ts) {
    return QDateTime::fromMSecsSinceEpoch(qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000, Qt::UTC);
}

}  // namespace

QString errorText(int err) {
    return Error::systemText(err);
}

std::optional<std::vector<DirItem>> listDirectory(const QString& folder, QList<QByteArray>* temporaries) {
    const QByteArray encoded = QFile::encodeName(folder);
    const int dirFd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    auto unlisted = [&folder](int err) {
        qCDebug(lcScan).noquote() << "skipped folder" << folder << "- it cannot be listed:" << errorText(err);
        return std::nullopt;
    };
    if (dirFd < 0)
        return unlisted(errno);
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        const int err = errno;
        ::close(dirFd);
        return unlisted(err);
    }
    std::vector<DirItem> items;
    while (struct dirent* ent = ::readdir(dir)) {
        const char* raw = ent->d_name;
        if (raw[0] == '.') {  // hidden, and "." / ".."
            if (temporaries && Temporaries::isTemporaryName(QByteArray(raw)))
                temporaries->append(QByteArray(raw));
            if (raw[1] != '\0' && !(raw[1] == '.' && raw[2] == '\0'))
                qCDebug(lcScan).noquote() << "skipped" << QFile::decodeName(raw) << "in" << folder << "- it is hidden";
            continue;
        }
        DirItem item;
        item.name = QFile::decodeName(raw);
        for (const char* c = raw; *c; ++c)
            if (quint8(*c) >= 0x80) {  // plain ASCII, the common case, needs no check
                item.nameIsText = QUtf8StringView(raw).isValidUtf8();
                break;
            }
        struct stat st;
        if (::fstatat(dirFd, raw, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(st.st_mode)) {
                // A link to a file is read as that file; a link to a folder is
                // never entered, so a link loop cannot trap the walk.
                struct stat target;
                if (::fstatat(dirFd, raw, &target, 0) == 0 && S_ISREG(target.st_mode)) {
                    st = target;
                } else {
                    item.propertiesRead = true;
                    items.push_back(std::move(item));
                    continue;
                }
            }
            item.propertiesRead = true;
            item.isRegularFile = S_ISREG(st.st_mode);
            item.isDirectory = S_ISDIR(st.st_mode);
            item.isPackage = item.isDirectory && isPackageName(item.name);
            item.size = qint64(st.st_size);
            item.modified = toDateTime(st.st_mtim);
        }
        items.push_back(std::move(item));
    }
    ::closedir(dir);
    return items;
}

// Linux has no package flag; these folder types are bundles that photo tools
// and other platforms treat as single documents.
bool isPackageName(const QString& name) {
    static const QSet<QString> extensions = {
        QStringLiteral("app"),       QStringLiteral("bundle"),        QStringLiteral("framework"),
        QStringLiteral("plugin"),    QStringLiteral("photoslibrary"), QStringLiteral("aplibrary"),
        QStringLiteral("lrlibrary"), QStringLiteral("fcpbundle"),     QStringLiteral("imovielibrary"),
        QStringLiteral("pkg"),       QStringLiteral("kext"),          QStringLiteral("xcodeproj")};
    const QString ext = lowerExtension(name);
    return !ext.isEmpty() && extensions.contains(ext);
}

bool exists(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

namespace {

void copyAttributes(const QByteArray& src, const QByteArray& dst) {
    ssize_t len = ::listxattr(src.constData(), nullptr, 0);
    if (len <= 0)
        return;
    QByteArray names(len, '\0');
    len = ::listxattr(src.constData(), names.data(), names.size());
    if (len <= 0)
        return;
    for (const QByteArray& name : names.left(len).split('\0')) {
        if (!name.startsWith("user."))
            continue;
        ssize_t vlen = ::getxattr(src.constData(), name.constData(), nullptr, 0);
        if (vlen < 0)
            continue;
        QByteArray value(vlen, '\0');
        vlen = ::getxattr(src.constData(), name.constData(), value.data(), value.size());
        if (vlen >= 0)
            ::setxattr(dst.constData(), name.constData(), value.constData(), size_t(vlen), 0);
    }
}

}  // namespace

void copyExtendedAttributes(const QString& from, const QString& to) {
    copyAttributes(QFile::encodeName(from), QFile::encodeName(to));
}

namespace {

std::optional<QString> resolved(const QByteArray& path) {
    char* r = ::realpath(path.constData(), nullptr);
    if (!r)
        return std::nullopt;
    const QString out = QFile::decodeName(r);
    ::free(r);
    return out;
}

}  // namespace

Result<void> linkStaysInside(const QString& path, const QString& folder) {
    const QByteArray encoded = QFile::encodeName(path);
    struct stat link;
    if (::lstat(encoded.constData(), &link) != 0 || !S_ISLNK(link.st_mode))
        return {};
    const std::optional<QString> target = resolved(encoded);
    if (!target)
        return {};
    const QString root = resolved(QFile::encodeName(folder)).value_or(folder);
    if (Paths::isSameOrInside(*target, root))
        return {};
    return Error{QStringLiteral("%1 was left unchanged: it is a link to a file outside the open folder")
                     .arg(lastPathComponent(path)),
                 0};
}

Result<void> writeAtomically(const QString& path, const QByteArray& data) {
    const QString name = lastPathComponent(path);
    // Bytes from here on: a resolved path may hold names that are not UTF-8.
    QByteArray target = QFile::encodeName(path);
    struct stat link;
    if (::lstat(target.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // Replacing the link with a regular file would cut it off from the
        // file it points to, which other tools go on reading: the target is
        // replaced instead, from its own folder.
        char* resolved = ::realpath(target.constData(), nullptr);
        if (!resolved) {
            const int err = errno;
            return Error{QStringLiteral("%1 was left unchanged: it is a link to a file that cannot be reached (%2)")
                             .arg(name, errorText(err)),
                         err};
        }
        target = QByteArray(resolved);
        ::free(resolved);
    }
    struct stat old;
    const bool hadOld = ::stat(target.constData(), &old) == 0;
    if (hadOld && !S_ISREG(old.st_mode))
        return Error::fromErrno(EISDIR);
    if (hadOld) {
        // The folder's permission allows the rename, but the file's own says
        // whether the user may change it. A file without any write bit is
        // read-only on purpose, even for root.
        if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0 || (old.st_mode & 0222) == 0)
            return Error{QStringLiteral("%1 was left unchanged: it is read-only").arg(name), EACCES};
    }

    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray dir = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("") : target.left(slash);
    // A short name of its own beside the target, so a target whose name uses
    // all the bytes the file system allows can still be replaced. Hidden, so
    // a scan running meanwhile never lists it; held until it is in place.
    Result<Temporaries::Held> made = Temporaries::make(dir, Temporaries::Kind::write);
    if (!made.ok())
        return made.error();
    Temporaries::Held& temp = made.value();
    const int fd = temp.fd();

    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Error::fromErrno();
        }
        p += n;
        left -= n;
    }
    if (hadOld) {
        const mode_t mode = old.st_mode & 07777;
        struct stat now;
        if (::fstat(fd, &now) != 0)
            return Error::fromErrno();
        // Owner first: a change of owner clears the set-id bits the mode may hold.
        if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
            return Error{QStringLiteral("%1 was left unchanged: its owner could not be kept").arg(name), errno};
        if (::fchmod(fd, mode) != 0)  // O_CREAT's mode is filtered by the umask
            return Error{QStringLiteral("%1 was left unchanged: its permissions could not be kept").arg(name), errno};
    }
    // Flushed, so what the rename puts in place is on the disk; the file
    // stays open (and held) until then.
    if (::fsync(fd) != 0)
        return Error::fromErrno();
    if (hadOld)
        copyAttributes(target, temp.path());
    return temp.replace(target);
}

}  // namespace FileSystem
