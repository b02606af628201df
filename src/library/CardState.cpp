#include "library/CardState.h"

#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

namespace {

QString readSysfs(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.readAll()).trimmed();
}

// Removable media (card slots, USB readers) or a device on the USB bus, which
// the desktop can eject.
bool isRemovableOrEjectable(const QByteArray& device) {
    if (!device.startsWith("/dev/"))
        return false;
    const QString name = QFileInfo(QFileInfo(QString::fromLocal8Bit(device)).canonicalFilePath()).fileName();
    if (name.isEmpty())
        return false;
    QString block = QFileInfo(QStringLiteral("/sys/class/block/") + name).canonicalFilePath();
    if (block.isEmpty())
        return false;
    if (QFileInfo::exists(block + QStringLiteral("/partition")))
        block = QFileInfo(block).absolutePath();  // the whole disk holds the flag
    if (readSysfs(block + QStringLiteral("/removable")) == QLatin1String("1"))
        return true;
    return block.contains(QLatin1String("/usb")) || name.startsWith(QLatin1String("mmcblk"));
}

bool isShownVolume(const QStorageInfo& volume) {
    if (!volume.isValid() || !volume.isReady())
        return false;
    const QString root = volume.rootPath();
    for (const char* hidden : {"/proc", "/sys", "/dev", "/run/user", "/snap"})
        if (Paths::isSameOrInside(root, QLatin1String(hidden)))
            return false;
    return true;
}

}  // namespace

CardState::CardState() = default;
CardState::~CardState() = default;

void CardState::addRecent(const QString& folder) {
    QStringList list;
    list.append(folder);
    for (const QString& known : std::as_const(recentFolders_))
        if (!Paths::same(known, folder))
            list.append(known);
    while (list.size() > recentLimit)
        list.removeLast();
    recentFolders_ = std::move(list);
}

CardState::MountChange CardState::updateMounts(QSet<QString> now) {
    const QSet<QString> before = std::exchange(mounts_, std::move(now));
    return MountChange{mounts_ - before, before - mounts_};
}

QSet<QString> CardState::mountPoints() {
    QSet<QString> points;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        if (isShownVolume(volume))
            points.insert(volume.rootPath());
    return points;
}

bool CardState::isMemoryCard(const QString& folder) {
    const QStorageInfo volume(folder);
    if (!volume.isValid() || !isRemovableOrEjectable(volume.device()))
        return false;
    return FileSystem::exists(QDir(folder).filePath(QStringLiteral("DCIM")));
}

QStringList CardState::mountedMemoryCards() {
    QStringList cards;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        if (isShownVolume(volume) && isMemoryCard(volume.rootPath()))
            cards.append(volume.rootPath());
    return cards;
}
