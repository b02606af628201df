/*
 * Resolves the path to its volume, then either unmounts and ejects through Udisks or, without that
 * service, flushes the file system with syncfs. Problems on either route come back as an outcome
 * with a message for the user.
 */
#include "library/CardEject.h"

#include "library/CardState.h"
#include "library/Udisks.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace CardEject {

Result eject(const QString& source) {
    if (!CardState::isMemoryCard(source))
        return {};
    const QStorageInfo volume(source);
    const QString root = volume.rootPath();
    const QByteArray device = volume.device();
    if (Udisks::isRunning()) {
        // canonicalFilePath follows links, so a mapper name ends as its kernel node, such as dm-0.
        // A device outside /dev/ gives an empty name.
        const QString kernelName =
            device.startsWith("/dev/")
                ? QFileInfo(QFileInfo(QString::fromLocal8Bit(device)).canonicalFilePath()).fileName()
                : QString();
        if (const ::Result<void> ejected = Udisks::unmountAndEject(kernelName); !ejected.ok())
            return {Outcome::failed, QStringLiteral("The card could not be ejected: ") + ejected.error().text};
        return {Outcome::ejected, QStringLiteral("The card was ejected.")};
    }
    // Without the disk service Kelvo cannot unmount it; what it can promise
    // is that nothing of the import waits in the cache any more.
    const int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {Outcome::failed,
                QStringLiteral("The card could not be synced: ") + QString::fromLocal8Bit(std::strerror(errno))};
    // syncfs flushes the whole file system behind the descriptor, so opening the root read-only is
    // enough.
    const int synced = ::syncfs(fd);
    // Saved before close, which may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (synced != 0)
        return {Outcome::failed,
                QStringLiteral("The card could not be synced: ") + QString::fromLocal8Bit(std::strerror(err))};
    return {Outcome::safeToRemove, QStringLiteral("The card can now be removed safely.")};
}

}  // namespace CardEject
