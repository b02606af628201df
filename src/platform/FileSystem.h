#pragma once
// Thin layer over POSIX file calls: directory listings with the properties the
// scanner needs in one pass, and atomic replacement of user files.

#include "platform/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace FileSystem {

struct DirItem {
    QString name;
    // false when the name's bytes are not UTF-8: `name` then holds
    // replacement characters and names no file, so nothing may be made of it.
    bool nameIsText = true;
    bool propertiesRead = false;  // false when the item's properties could not be read
    bool isRegularFile = false;
    bool isDirectory = false;  // a real directory; a link to one is not followed
    bool isPackage = false;    // an application or library bundle, shown as one item
    std::optional<qint64> size;
    std::optional<QDateTime> modified;
};

// Lists the direct contents of a folder, skipping hidden items (leading ".").
// Absent when the folder cannot be listed. With `temporaries`, the names of
// Kelvo's own hidden temporaries met on the way are added to it.
std::optional<std::vector<DirItem>> listDirectory(const QString& folder, QList<QByteArray>* temporaries = nullptr);

// Whether anything exists at the path (a link counts, even a dangling one).
bool exists(const QString& path);
// Whether a folder of this name is a bundle, listed as one item.
bool isPackageName(const QString& name);

// Writes data to a temporary sibling and renames it over the target, so the
// file is either the old or the new content, never a mix. Keeps the target's
// permissions, owner and extended attributes, and refuses a target the user
// may not write or whose owner cannot be kept. A symbolic link is written
// through: its target is replaced, the link stays. On failure the target is
// untouched and the reason is returned (with the errno when the system gave one).
// The new content is on the disk before it takes the name, so that not even a
// power cut between the two leaves an empty file.
Result<void> writeAtomically(const QString& path, const QByteArray& data);

// Refuses a path that is a symbolic link leading out of the folder: its
// target, and the folder, both with their links resolved, compared by whole
// components. A path that is no link, or a link that leads nowhere (which
// writeAtomically refuses itself), passes.
Result<void> linkStaysInside(const QString& path, const QString& folder);

// Copies user.* extended attributes from one path to another (best effort).
void copyExtendedAttributes(const QString& from, const QString& to);

QString errorText(int err);

}  // namespace FileSystem
