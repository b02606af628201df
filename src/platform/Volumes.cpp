/*
 * Turns a path into a lasting volume name by trying sources in turn and stopping at the first that
 * answers. volumeUuid stats the path, finds its line in the mount table through mountOf, and
 * matches that line's source against the by-uuid links in uuidOfDevice. When either step comes
 * back empty it falls through to the file system id from statfs, and then to the fixed name.
 * Nothing is cached, so each call sees the mounts as they are at that moment.
 */
#include "platform/Volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

namespace Volumes {

namespace {

// mountinfo writes space, tab, newline and backslash as \ooo.
QString unescape(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // The bound makes sure three characters follow the backslash. "My\040Disk" becomes "My
        // Disk", while a sequence that is not octal, or is above a byte such as \777 (511), is
        // kept as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && value < 256) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QFile::decodeName(out);
}

bool statPath(const QString& path, struct stat& st) {
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

}  // namespace

std::optional<Mount> mountOf(const QString& path, const QString& mountInfo) {
    struct stat st;
    if (!statPath(path, st))
        return std::nullopt;
    QFile file(mountInfo);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The table writes device numbers in decimal as major:minor, for example "8:1", so the path's
    // number is put in the same form and compared as text.
    const QByteArray device = QByteArray::number(major(st.st_dev)) + ':' + QByteArray::number(minor(st.st_dev));
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const qsizetype dash = fields.indexOf("-");
        // The number of optional fields varies, so type and source are counted from the dash. In
        // "36 35 8:1 / /mnt rw - ext4 /dev/sda1 rw" the dash is field 6, the type 7 and the source
        // 8. Lines too short for that are passed over, and the first line with the right device
        // wins.
        if (fields.size() < 7 || dash < 6 || dash + 2 >= fields.size() || fields[2] != device)
            continue;
        return Mount{unescape(fields[4]), unescape(fields[dash + 2]), unescape(fields[dash + 1])};
    }
    return std::nullopt;
}

std::optional<QString> uuidOfDevice(const QString& device, const QString& byUuid) {
    struct stat target;
    if (!statPath(device, target))
        return std::nullopt;
    // Device numbers mean something only for device nodes. For anything else, such as a plain
    // file, only the canonical path below can match.
    const bool isDevice = S_ISBLK(target.st_mode) || S_ISCHR(target.st_mode);
    const QString canonical = QFileInfo(device).canonicalFilePath();
    const QStringList names =
        QDir(byUuid).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString link = byUuid + QLatin1Char('/') + name;
        struct stat st;
        // stat follows the link, so a link whose target has gone fails here and is skipped.
        if (!statPath(link, st))
            continue;
        // A block and a character device can carry the same number, so the kind must agree too.
        const bool sameDevice =
            isDevice && (st.st_mode & S_IFMT) == (target.st_mode & S_IFMT) && st.st_rdev == target.st_rdev;
        if (sameDevice || QFileInfo(link).canonicalFilePath() == canonical)
            return name;
    }
    return std::nullopt;
}

QString volumeUuid(const QString& path, const QString& mountInfo, const QString& byUuid) {
    struct stat st;
    if (!statPath(path, st))
        return {};
    // Only a source that is a path can be a device; a pseudo name such as "tmpfs" goes straight to
    // the fallback.
    if (const auto mount = mountOf(path, mountInfo); mount && mount->source.startsWith(QLatin1Char('/')))
        if (auto uuid = uuidOfDevice(mount->source, byUuid))
            return *uuid;
    // Without udev (containers) ext and btrfs still give an id made from
    // their UUID; other file systems number themselves per mount.
    constexpr long extMagic = 0xEF53, btrfsMagic = 0x9123683E;
    struct statfs fs;
    if (::statfs(QFile::encodeName(path).constData(), &fs) == 0 && (fs.f_type == extMagic || fs.f_type == btrfsMagic)) {
        const auto* id = reinterpret_cast<const unsigned int*>(&fs.f_fsid);
        // Two zero words mean the file system gave no id. Otherwise 0x1a2b and 0x3 give
        // "fsid-00001a2b00000003"; the zero padding keeps different pairs from running into the
        // same text.
        if (id[0] != 0 || id[1] != 0)
            return QString::asprintf("fsid-%08x%08x", id[0], id[1]);
    }
    return QString::fromLatin1(noUuid);
}

QString volumeUuid(const QString& path) {
    return volumeUuid(path, QStringLiteral("/proc/self/mountinfo"), QStringLiteral("/dev/disk/by-uuid"));
}

}  // namespace Volumes
