#include "library/CardState.h"

#include "library/Udisks.h"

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

// The block device's kernel name ("sdb1", "mmcblk0p1", "loop3"), links and
// mapper names resolved; empty for anything that is no device node.
QString kernelName(const QByteArray& device) {
    if (!device.startsWith("/dev/"))
        return {};
    return QFileInfo(QFileInfo(QString::fromLocal8Bit(device)).canonicalFilePath()).fileName();
}

// Where automounters (udisks, the desktop's file manager) put removable
// media; a user who mounts a card image by hand puts it there too.
bool isMediaPlace(const QString& root) {
    for (const char* place : {"/media", "/run/media"})
        if (Paths::isSameOrInside(root, QLatin1String(place)) && !Paths::same(root, QLatin1String(place)))
            return true;
    return false;
}

enum class Removable { yes, no, askUdisks };

// What the kernel says without asking anyone: card slots and USB readers are
// removable; a loop device stands for the image file behind it and counts
// only where removable media are mounted, so a disk image mounted anywhere
// else (a container's storage, a build's scratch image) never is a card.
Removable removableByKernel(const QString& name, const QString& root) {
    if (name.isEmpty())
        return Removable::no;
    if (name.startsWith(QLatin1String("loop")))
        return isMediaPlace(root) ? Removable::yes : Removable::no;
    QString block = QFileInfo(QStringLiteral("/sys/class/block/") + name).canonicalFilePath();
    if (block.isEmpty())
        return Removable::no;
    if (QFileInfo::exists(block + QStringLiteral("/partition")))
        block = QFileInfo(block).absolutePath();  // the whole disk holds the flag
    if (readSysfs(block + QStringLiteral("/removable")) == QLatin1String("1"))
        return Removable::yes;
    if (block.contains(QLatin1String("/usb")) || name.startsWith(QLatin1String("mmcblk")))
        return Removable::yes;
    return Removable::askUdisks;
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

QString CardState::volumeRoot(const QString& path) {
    const QStorageInfo volume(path);
    return volume.isValid() ? volume.rootPath() : QString();
}

bool CardState::isMemoryCard(const QString& path) {
    const QStorageInfo volume(path);
    if (!volume.isValid())
        return false;
    // A folder on the card (…/DCIM/100CANON) is judged by the card itself.
    const QString root = volume.rootPath();
    const QString name = kernelName(volume.device());
    const Removable byKernel = removableByKernel(name, root);
    if (byKernel == Removable::no || !FileSystem::exists(QDir(root).filePath(QStringLiteral("DCIM"))))
        return false;
    // Drives the kernel does not flag (a hot-plug bay, a reader on another
    // bus) are known to udisks, where it runs.
    return byKernel == Removable::yes || Udisks::isRemovableDrive(name).value_or(false);
}

QStringList CardState::mountedMemoryCards() {
    QStringList cards;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        if (isShownVolume(volume) && isMemoryCard(volume.rootPath()))
            cards.append(volume.rootPath());
    return cards;
}
