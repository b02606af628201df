#pragma once
// Exports from the open folder: the CSV photo list, export runs in the
// background with progress and a stop, and Finish (library/Finish.h). Main
// thread only; a run holds copies of what it needs and never the part, and
// publishes its progress as ViewChange::exportRun.

#include "export/ExportRun.h"
#include "library/Changes.h"
#include "model/Model.h"
#include "platform/CoalescedNotice.h"

#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class DetailsState;
class FolderState;
class LocationState;
class MarkBook;
class StorageState;
struct ExportOptions;
struct FinishExport;
struct FinishResult;

class Exports : public QObject {
    Q_OBJECT
public:
    // What exporting needs from the parts it does not own.
    struct Hooks {
        // Writes the pending store file (waiting for it when asked).
        std::function<void(bool wait)> flushStore;
        // Reads the folder again (after Finish moved rejects to the Trash).
        std::function<void(const QString& folder)> reopen;
        // Stops a playing clip before Finish touches its file.
        std::function<void()> stopVideo;
    };
    // The one-photo export of a run: the job, the folder it goes into and
    // the paths no export may write.
    using Step = std::function<ExportRun::Step(const ExportJob&, const QString&, const QSet<QString>&)>;

    Exports(const FolderState& folder, const MarkBook& marks, const DetailsState& details,
            const LocationState& locations, StorageState& storage, CoalescedNotice<ViewChanges>& viewNotice,
            Hooks hooks);
    ~Exports() override;

    // The photo list as CSV text, one row per photo in the order given, from
    // the tables as they stand now.
    QString csv(const QList<Photo>& photos) const;

    // Exports the photos in the background once the sidecar and file writes
    // asked for so far have landed: progress (photos handled so far) and the
    // end come on the main thread, and are published as ViewChange::exportRun.
    // Copies go to the destination, or next to each original in a sub-folder
    // named from folderName. False, and nothing done, while an export runs.
    bool exportPhotos(const QList<Photo>& photos, const ExportOptions& options,
                      const std::optional<QString>& destination, const QString& folderName,
                      std::function<void(int)> progress = {}, std::function<void(const ExportSummary&)> done = {});
    // Asks the running export to end after the photos under way.
    void stopExport();
    bool exportRunning() const;
    // Photos handled so far and photos in the running (or last) export.
    QPair<int, int> exportProgress() const;
    // What the last finished export did.
    std::optional<ExportSummary> lastExport() const;

    // Ends the shoot in the background (library/Finish.h): the picks exported,
    // the rejects moved to the Trash, the picks copied into copyPicksTo, each
    // step only when asked. A playing clip stops first; the folder is read
    // again after trashing. `done` gets the result on the main thread.
    void finish(bool trashRejects, const std::optional<QString>& copyPicksTo, bool keepFolders,
                const std::optional<FinishExport>& exportPicks, std::function<void(const FinishResult&)> done);

private:
    friend class ExportsAccess;
    struct RunState;

    // The list's quoting rule for one value.
    static QString csvField(const QString& text);
    // Every file and sidecar path of the open folder's photos, standardized
    // and lower-cased: no export may write there.
    QSet<QString> protectedPaths() const;
    // One export job per still photo, in the order given; renaming numbers
    // count the stills only.
    QList<ExportJob> exportJobs(const QList<Photo>& photos, const ExportOptions& options) const;
    // The run of prepared jobs, each written by `step`, with the plan's
    // destination, folder name and workers; the plan's protected paths, stop
    // and progress are this part's own.
    bool runExport(QList<ExportJob> jobs, ExportRun::Plan plan, Step step, std::function<void(int)> progress,
                   std::function<void(const ExportSummary&)> done);

    const FolderState& folder_;
    const MarkBook& marks_;
    const DetailsState& details_;
    const LocationState& locations_;
    StorageState& storage_;
    CoalescedNotice<ViewChanges>& viewNotice_;
    Hooks hooks_;
    std::shared_ptr<RunState> run_;
};
