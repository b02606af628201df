#pragma once
// Ending a shoot in one step, off the main thread: the picks exported with
// the stored export settings, the rejects with all their files moved to the
// Trash, the picks copied unchanged (all their files and their sidecar,
// under one common name) into an archive folder, and the marks the folder
// keeps in a store file written into the copies' sidecars.
//
// A photographer may hand Finish the only copy of a shoot, so nothing here
// removes or replaces a file of the shoot, and nothing counts as "already
// copied" unless its bytes are the same: a copy is written beside its target
// under a hidden name and only then given the target's name, so a run that
// is killed leaves every file either where it was or complete at its new
// place.

#include "export/ExportOptions.h"
#include "export/ExportRun.h"
#include "model/MarkStore.h"
#include "model/Model.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The export a Finish runs: the options, the destination (absent: next to
// the originals, in a sub-folder named from folderName).
struct FinishExport {
    ExportOptions options;
    std::optional<QString> destination;
    QString folderName = QStringLiteral("Export");
};

// What a Finish did: the line for the user, and each file that failed with
// why, so that a volume without a Trash is named file by file.
struct FinishResult {
    QString line;
    QStringList failures;  // "IMG_0003.CR3: no Trash can be made on the volume at /media/u/CARD (…)"
};

namespace Finish {

// Everything a run works on, taken on the main thread before it starts;
// later changes in the library do not reach it.
struct Plan {
    bool trashRejects = false;
    std::optional<QString> copyTo;
    bool keepFolders = false;
    std::optional<FinishExport> exportPicks;
    QList<ExportJob> jobs;
    QSet<QString> protectedPaths;  // ExportRun::protectedKey of every file and sidecar of the shoot
    QList<Photo> rejects;
    QList<Photo> picks;
    QHash<QString, StoredPhoto> stored;  // by photo key; empty when marks are kept in sidecars
};

struct Counts {
    int moved = 0;
    int copied = 0;
    int renamed = 0;
    int exported = 0;
    int overLimit = 0;
    int fromRawPreview = 0;  // exported picks LibRaw could not develop, by what they came from
    int fromCameraJPEG = 0;
    int failed = 0;
    QStringList failures;
};

// The file name (last component) the file gets with the suffix: before the
// extension, and before the "M01" of a clip's XML side file so the copies
// still belong together. A name too long for the file system loses the end
// of its stem, cut at a character boundary.
QString name(const QString& file, const QString& suffix);
// The same for a file among the files of its photo: a sidecar named after
// one of them ("DSC_0100.NEF.xmp") follows that file's new name
// ("DSC_0100-2.NEF.xmp"), so it still belongs to it.
QString name(const QString& file, const QStringList& photoFiles, const QString& suffix);

// The first suffix ("", "-2" … "-9999", then a checked random one) under
// which every file of the list is free in the folder: nothing there, the
// very same file, a file with the same bytes (an earlier copy), or a
// sidecar beside an earlier copy of its photo. A file of the shoot
// (protected) is never taken over.
QString freeSuffix(const QStringList& files, const QString& folder, const QSet<QString>& protectedPaths);

// Whether the two paths hold the same bytes (the same file counts); false
// when either cannot be read.
bool sameContent(const QString& a, const QString& b);

// Copies the file to a target that does not exist, never replacing one that
// appears meanwhile: written under a hidden name, flushed to disk, then
// renamed. The copy keeps the source's mode, times and tags.
Result<void> copyNew(const QString& source, const QString& target);
// The same for a sidecar that replaces an earlier copy's in one rename.
Result<void> copyReplacing(const QString& source, const QString& target);

// Runs the plan on the calling thread: export, Trash, copies, in that order.
Counts run(const Plan& plan);

// The line: the clauses of the steps asked for and of what went wrong,
// joined with " · ".
QString summary(const Plan& plan, const Counts& counts);

}  // namespace Finish
