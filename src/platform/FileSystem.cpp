#include "platform/FileSystem.h"

#include "model/Model.h"

#include <QRandomGenerator>
#include <QFile>
#include <QSet>
#include <QTimeZone>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace FileSystem {

namespace {

// Linux has no package flag; these folder types are bundles that photo tools
// and other platforms treat as single documents.
bool isPackageName(const QString& name) {
    static const QSet<QString> extensions = {
        QStringLiteral("app"), QStringLiteral("bundle"), QStringLiteral("framework"),
        QStringLiteral("plugin"), QStringLiteral("photoslibrary"), QStringLiteral("aplibrary"),
        QStringLiteral("lrlibrary"), QStringLiteral("fcpbundle"), QStringLiteral("imovielibrary"),
        QStringLiteral("pkg"), QStringLiteral("kext"), QStringLiteral("xcodeproj")};
    const QString ext = lowerExtension(name);
    return !ext.isEmpty() && extensions.contains(ext);
}

QDateTime toDateTime(const struct timespec& ts) {
    return QDateTime::fromMSecsSinceEpoch(qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000,
                                          Qt::UTC);
}

}  // namespace

QString errorText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

std::optional<std::vector<DirItem>> listDirectory(const QString& folder) {
    const QByteArray encoded = QFile::encodeName(folder);
    const int dirFd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return std::nullopt;
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return std::nullopt;
    }
    std::vector<DirItem> items;
    while (struct dirent* ent = ::readdir(dir)) {
        const char* raw = ent->d_name;
        if (raw[0] == '.')
            continue;  // hidden, and "." / ".."
        DirItem item;
        item.name = QFile::decodeName(raw);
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

bool exists(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

void copyExtendedAttributes(const QString& from, const QString& to) {
    const QByteArray src = QFile::encodeName(from), dst = QFile::encodeName(to);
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

std::optional<QString> writeAtomically(const QString& path, const QByteArray& data) {
    const QByteArray target = QFile::encodeName(path);
    struct stat old;
    const bool hadOld = ::stat(target.constData(), &old) == 0;
    if (hadOld && !S_ISREG(old.st_mode))
        return errorText(EISDIR);

    const qsizetype slash = path.lastIndexOf(u'/');
    const QString dir = slash < 0 ? QStringLiteral(".") : path.left(slash);
    const QString tempPath = QStringLiteral("%1/.%2.kelvo-%3.tmp")
                                 .arg(dir, lastPathComponent(path))
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    const QByteArray temp = QFile::encodeName(tempPath);
    const mode_t mode = hadOld ? (old.st_mode & 07777) : 0666;
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return errorText(errno);

    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(temp.constData());
        return std::optional<QString>(errorText(err));
    };
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        p += n;
        left -= n;
    }
    if (hadOld) {
        ::fchmod(fd, mode);  // O_CREAT's mode is filtered by the umask
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Not the owner: the copy keeps our ownership, as any editor's would.
        }
    }
    if (::fsync(fd) != 0)
        return fail(errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        return errorText(err);
    }
    if (hadOld)
        copyExtendedAttributes(path, tempPath);
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        return errorText(err);
    }
    return std::nullopt;
}

}  // namespace FileSystem
