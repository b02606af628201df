// Memory cards: which volumes are cards, and offering a newly inserted one.
// Mounts are seen through /proc/self/mounts, which signals every change.

#include "library/Library.h"

#include "library/FolderState.h"

#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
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

QSet<QString> mountPoints() {
    QSet<QString> points;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        if (isShownVolume(volume))
            points.insert(volume.rootPath());
    return points;
}

}  // namespace

bool Library::isMemoryCard(const QString& folder) {
    const QStorageInfo volume(folder);
    if (!volume.isValid() || !isRemovableOrEjectable(volume.device()))
        return false;
    return FileSystem::exists(QDir(folder).filePath(QStringLiteral("DCIM")));
}

QStringList Library::mountedMemoryCards() {
    QStringList cards;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        if (isShownVolume(volume) && isMemoryCard(volume.rootPath()))
            cards.append(volume.rootPath());
    return cards;
}

void Library::watchMemoryCards() {
    mounts_ = mountPoints();
    auto* table = new QFile(QStringLiteral("/proc/self/mounts"), this);
    if (!table->open(QIODevice::ReadOnly))
        return;
    // The kernel flags the mount table as exceptional on every change.
    auto* notifier = new QSocketNotifier(table->handle(), QSocketNotifier::Exception, this);
    connect(notifier, &QSocketNotifier::activated, this, &Library::checkMounts);
}

void Library::checkMounts() {
    const QSet<QString> now = mountPoints();
    const QSet<QString> before = std::exchange(mounts_, now);
    for (const QString& volume : now - before)
        cardMounted(volume);
    for (const QString& volume : before - now)
        cardUnmounted(volume);
}

void Library::cardMounted(const QString& volume) {
    ++cardsChanged_;
    emit memoryCardsChanged();
    if (!offerInsertedCards_ || !isMemoryCard(volume))
        return;
    // The open folder lies on this card: nothing to offer.
    if (folder_->folderURL() && Paths::isSameOrInside(*folder_->folderURL(), volume))
        return;
    setInsertedCard(volume);
}

void Library::cardUnmounted(const QString& volume) {
    ++cardsChanged_;
    emit memoryCardsChanged();
    if (insertedCard_ && Paths::same(*insertedCard_, volume))
        setInsertedCard(std::nullopt);
}
