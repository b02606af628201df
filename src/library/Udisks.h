#pragma once
// The disk service of the system bus (udisks2), where it runs: which drives
// it knows as removable or ejectable, and a call on every mount and unmount it
// sees. Nothing here needs a desktop session, and every answer has a fallback
// when the service or the bus is missing (containers, minimal systems).

#include "platform/Result.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace Udisks {

// Whether the drive holding the block device (a kernel name such as "sdb1"
// or "mmcblk0p1") is removable, takes removable media or can be ejected;
// nothing when udisks does not run or does not know the device. Any thread;
// waits at most a second for the answer.
std::optional<bool> isRemovableDrive(const QString& kernelName);

// Calls changed on the context's thread whenever udisks reports a file system
// mounted or unmounted (or a block device coming or going). False when udisks
// does not run; nothing is installed then.
bool watchMounts(QObject* context, std::function<void()> changed);

// Whether udisks runs on the system bus.
bool isRunning();

// Unmounts the file system on the block device (a kernel name) and ejects
// its drive, powering it off where it cannot eject; udisks' reason when
// the unmount failed. Any thread; blocks until udisks answers
// (an unmount first writes what is still cached).
Result<void> unmountAndEject(const QString& kernelName);

}  // namespace Udisks
