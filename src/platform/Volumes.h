#pragma once
// Which file system a path lies on, named so that the name survives reboots
// and re-mounts: the file system's UUID as udev lists it, else an id the
// kernel derives from that UUID, else one fixed name for file systems that
// have none (tmpfs, overlays in containers).

#include <QString>

#include <optional>

namespace Volumes {

// The name used for a file system without any UUID.
inline constexpr char noUuid[] = "no-uuid";

struct Mount {
    QString mountPoint;
    QString source;  // the device or pseudo name, as mounted
    QString type;    // ext4, vfat, tmpfs, ...
};

// The mount holding the path, from a mountinfo table (the line whose device
// number is the path's); absent when the path or the table cannot be read.
std::optional<Mount> mountOf(const QString& path, const QString& mountInfo = QStringLiteral("/proc/self/mountinfo"));

// The UUID udev lists for a mounted device (a link in byUuid that leads to
// the same device), absent when there is none.
std::optional<QString> uuidOfDevice(const QString& device, const QString& byUuid = QStringLiteral("/dev/disk/by-uuid"));

// The volume's name for the path: its UUID, else "fsid-" and the hex file
// system id of an ext or btrfs file system (derived from its UUID), else
// noUuid. Empty when the path's properties cannot be read at all.
QString volumeUuid(const QString& path);
QString volumeUuid(const QString& path, const QString& mountInfo, const QString& byUuid);

}  // namespace Volumes
