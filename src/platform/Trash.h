#pragma once
// The desktop's Trash, as every file manager on the desktop keeps it: a file
// moved there can be put back where it was from the file manager. Files on
// the home file system go to the user's Trash under the data home; files on
// another volume (a second disk, a memory card) go to that volume's own
// Trash at its top folder, so nothing is copied across volumes. A volume
// where no Trash can be made is a failure of that file, never a deletion.

#include "platform/Result.h"

#include <QString>

#include <optional>

namespace Trash {

// Where one trashed file went.
struct Moved {
    QString trashedFile;  // the file inside the Trash's "files" folder
    QString infoFile;     // its ".trashinfo" record in the "info" folder
};

// The user's own Trash: $XDG_DATA_HOME/Trash (~/.local/share/Trash).
QString homeTrash();

// The Trash a file at the path would go to, made (with its "files" and
// "info" folders) when it is missing; the reason when none can be had.
Result<QString> folderFor(const QString& path);

// The folder a Trash's records are relative to: the top folder of the
// volume for a volume's Trash; absent for the home Trash, whose records
// hold absolute paths.
std::optional<QString> topFolderOf(const QString& trash);

// Moves the file (or link) into its Trash: the record naming its old place
// and the time is written first, under a name nobody else holds, then the
// file is renamed into the Trash beside it. On failure the file stays where
// it was and no record is left behind.
Result<Moved> moveToTrash(const QString& path);

// The original place a ".trashinfo" record names, made absolute; absent
// when the record cannot be read.
std::optional<QString> originalPath(const QString& infoFile);

}  // namespace Trash
