// Exports from the open folder: the CSV photo list, export runs in the
// background with progress and a stop, and Finish: the snapshot of the shoot
// taken on the main thread, the run in the background once the writes asked
// for so far have landed, and the folder read again after rejects went to the
// Trash.

#include "library/Exports.h"

#include "export/CSVList.h"
#include "export/ExportRun.h"
#include "export/ExportSettings.h"
#include "library/DetailsState.h"
#include "library/Finish.h"
#include "library/FolderState.h"
#include "library/LocationState.h"
#include "library/MarkBook.h"
#include "library/StorageState.h"
#include "platform/FileNames.h"
#include "platform/MainThread.h"

#include <QPointer>

#include <future>

// Holds references to the parts, so each of them must outlive this object; only the hooks are
// taken over.
Exports::Exports(const FolderState& folder, const MarkBook& marks, const DetailsState& details,
                 const LocationState& locations, StorageState& storage, CoalescedNotice<ViewChanges>& viewNotice,
                 Hooks hooks)
    : folder_(folder),
      marks_(marks),
      details_(details),
      locations_(locations),
      storage_(storage),
      viewNotice_(viewNotice),
      hooks_(std::move(hooks)) {}

Exports::~Exports() = default;

QString Exports::csvField(const QString& text) {
    return CSVList::field(text);
}

// Joins the tables photo by photo and leaves the wording and layout of the text to CSVList. Videos
// get a row too, unlike in exportJobs.
QString Exports::csv(const QList<Photo>& photos) const {
    QList<CSVList::Row> rows;
    rows.reserve(photos.size());
    const auto& marks = marks_.marks();
    const auto& meta = details_.meta();
    const auto& bursts = details_.bursts();
    const auto& notes = details_.assistNotes();
    const auto& iptc = details_.iptc();
    for (const Photo& photo : photos) {
        const QString key = photo.key();
        // Marks are looked up by photo.id, the other tables by photo.key(). A photo without a mark
        // gets the default one that value() returns.
        CSVList::Row row{.photo = photo, .mark = marks.value(photo.id)};
        // Here and in the lookups below, a photo missing from a table leaves that field of the row
        // as CSVList::Row starts it.
        if (const auto m = meta.constFind(key); m != meta.constEnd())
            row.meta = *m;
        if (const auto b = bursts.constFind(key); b != bursts.constEnd())
            row.burst = CSVList::BurstPlace{b->id, b->index, b->count};
        if (const auto n = notes.constFind(key); n != notes.constEnd())
            row.assist = CSVList::AssistText{n->reasons, n->bestInBurst};
        if (const auto i = iptc.constFind(key); i != iptc.constEnd())
            row.iptc = *i;
        row.location = locations_.location(key);
        rows.append(std::move(row));
    }
    return CSVList::text(rows);
}

// ---------------------------------------------------------------- export run

struct Exports::RunState {
    // Shared with the plan of the run, which is how a request made on the main thread reaches the
    // background.
    std::shared_ptr<ExportStop> stop = std::make_shared<ExportStop>();
    // Set when runExport accepts the jobs and cleared on the main thread once the summary is
    // there; while it is set, another export is refused.
    bool running = false;
    int handled = 0;
    int total = 0;
    // Empty until the run ends. Each run starts with a new RunState, so the summary of the run
    // before is gone as soon as the next one begins.
    std::optional<ExportSummary> last;
};

QSet<QString> Exports::protectedPaths() const {
    QSet<QString> paths;
    const QList<Photo>& photos = folder_.photos();
    // Room for one file and the two sidecar names of each photo. It is only a reservation: a photo
    // with a RAW and a JPEG inserts four keys and the set grows.
    paths.reserve(photos.size() * 3);
    for (const Photo& photo : photos) {
        for (const QString& file : photo.files)
            paths.insert(ExportRun::protectedKey(file));
        // Both the sidecar found beside it and the name a new one would get.
        paths.insert(ExportRun::protectedKey(photo.sidecarURL()));
        // The RAW gives the name when there is one: /shoot/a.nef yields /shoot/a.xmp even if that
        // file does not exist yet.
        paths.insert(ExportRun::protectedKey(removingExtension(photo.rawURL.value_or(photo.displayURL)) +
                                             QStringLiteral(".xmp")));
    }
    return paths;
}

// Only asks: the run still counts as running until its summary reaches the main thread, so a new
// export is refused until then.
void Exports::stopExport() {
    if (run_ && run_->running)
        run_->stop->request();
}

bool Exports::exportRunning() const {
    return run_ && run_->running;
}

// The state outlives its run, so the final numbers stay readable until the next export starts;
// before the first one both are 0.
QPair<int, int> Exports::exportProgress() const {
    if (!run_)
        return {0, 0};
    return {run_->handled, run_->total};
}

std::optional<ExportSummary> Exports::lastExport() const {
    return run_ ? run_->last : std::nullopt;
}

QList<ExportJob> Exports::exportJobs(const QList<Photo>& photos, const ExportOptions& options) const {
    QList<Photo> stills;
    for (const Photo& photo : photos)
        if (!photo.isVideo)
            stills.append(photo);
    QList<ExportJob> jobs;
    jobs.reserve(stills.size());
    const auto& iptc = details_.iptc();
    const auto& locations = locations_.sidecarLocations();
    // Index and total come from the stills alone: for a still, a video and a still, the second
    // still is named as index 1 of 2, not 2 of 3.
    for (qsizetype i = 0; i < stills.size(); ++i) {
        const Photo& photo = stills[i];
        const QString key = photo.key();
        ExportJob job{photo, options.baseName(photo, int(i), int(stills.size())), std::nullopt, std::nullopt};
        if (const auto it = iptc.constFind(key); it != iptc.constEnd())
            job.iptc = *it;
        // Only what the folder's storage holds: a location read from the
        // file itself is in the file already.
        if (const auto it = locations.constFind(key); it != locations.constEnd())
            job.location = *it;
        jobs.append(std::move(job));
    }
    return jobs;
}

// Takes its snapshot on the main thread, lets a background task wait for the pending writes and
// run the jobs, and brings progress and summary back through MainThread::post. The object is
// touched only in those posted calls.
bool Exports::runExport(QList<ExportJob> jobs, ExportRun::Plan plan, Step step, std::function<void(int)> progress,
                        std::function<void(const ExportSummary&)> done) {
    if (exportRunning())
        return false;
    // One state per run, shared with its callbacks. They compare it with run_ before they publish,
    // so a late report of one run never announces itself as another.
    auto state = std::make_shared<RunState>();
    state->running = true;
    state->total = int(jobs.size());
    run_ = state;
    viewNotice_.add(ViewChange::exportRun);
    // Replaces whatever the caller put into the plan, as do the stop and the progress below.
    plan.protectedPaths = protectedPaths();
    plan.stop = state->stop;

    // Everything queued on the two write queues so far has run when these
    // have: no photo file is read before its sidecar or GPS write landed.
    auto ioDone = std::make_shared<std::promise<void>>();
    // One promise for each queue, since the two may finish in either order and the run has to wait
    // for both.
    auto fileDone = std::make_shared<std::promise<void>>();
    auto waits = std::make_shared<std::pair<std::shared_future<void>, std::shared_future<void>>>(
        ioDone->get_future().share(), fileDone->get_future().share());
    storage_.io().async([ioDone] { ioDone->set_value(); });
    storage_.fileIO().async([fileDone] { fileDone->set_value(); });

    // The object may be destroyed while the run goes on. The pointer is then null, and it is
    // tested inside the posted calls, on the thread that owns the object.
    QPointer<Exports> self(this);
    plan.progress = [self, state, progress](int handled) {
        MainThread::post([self, state, progress, handled] {
            // Reports may come out of order when several workers finish close together: after 7, a
            // late 6 leaves the count at 7. The caller's progress function still gets the 6.
            state->handled = std::max(state->handled, handled);
            if (self && self->run_ == state)
                self->viewNotice_.add(ViewChange::exportRun);
            // Called even when the object is gone, so the function must not rely on it; the same
            // goes for done below.
            if (progress)
                progress(handled);
        });
    };
    // The run holds copies of everything it needs and no reference to the library.
    Background::run(WorkQueue::exports, [self, state, waits, jobs = std::move(jobs), plan = std::move(plan),
                                         step = std::move(step), done = std::move(done)] {
        // Blocks the background task, never the main thread.
        waits->first.wait();
        waits->second.wait();
        const ExportSummary summary = ExportRun::run(jobs, plan, step);
        MainThread::post([self, state, summary, done] {
            // The state is settled before the notice and before done, so a done function can read
            // lastExport or start the next export at once.
            state->running = false;
            state->last = summary;
            if (self && self->run_ == state)
                self->viewNotice_.add(ViewChange::exportRun);
            if (done)
                done(summary);
        });
    });
    // Says only that the run was accepted; failures of single photos come in the summary.
    return true;
}

bool Exports::exportPhotos(const QList<Photo>& photos, const ExportOptions& options,
                           const std::optional<QString>& destination, const QString& folderName,
                           std::function<void(int)> progress, std::function<void(const ExportSummary&)> done) {
    ExportRun::Plan plan;
    plan.destination = destination;
    plan.folderName = ExportSettings::safeFolderName(folderName);
    plan.keepFolders = false;
    plan.workers = ExportRun::defaultWorkers();
    // The options are captured by value, here and in the step below, because both functions are
    // called after this method has returned.
    plan.cost = [options](const ExportJob& job) { return ExportRun::memoryCost(job, options); };
    plan.memoryBudget = ExportRun::runMemoryBudget;
    return runExport(
        exportJobs(photos, options), std::move(plan),
        [options](const ExportJob& job, const QString& folder, const QSet<QString>& paths) {
            return ExportRun::exportPhoto(job, folder, options, paths);
        },
        std::move(progress), std::move(done));
}

// Works beside runExport, not through it: no RunState is made, so exportRunning, exportProgress
// and stopExport know nothing of a Finish or of the export inside it.
void Exports::finish(bool trashRejects, const std::optional<QString>& copyPicksTo, bool keepFolders,
                     const std::optional<FinishExport>& exportPicks, std::function<void(const FinishResult&)> done) {
    hooks_.stopVideo();

    auto plan = std::make_shared<Finish::Plan>();
    plan->trashRejects = trashRejects;
    plan->copyTo = copyPicksTo;
    plan->keepFolders = keepFolders;
    plan->exportPicks = exportPicks;
    // The flags as they are now decide; a photo flagged later is not part of this Finish. Photos
    // with neither flag are left out of both lists.
    const auto& marks = marks_.marks();
    for (const Photo& photo : folder_.photos()) {
        const Flag flag = marks.value(photo.id).flag;
        if (flag == Flag::reject)
            plan->rejects.append(photo);
        else if (flag == Flag::pick)
            plan->picks.append(photo);
    }
    if (exportPicks)
        plan->jobs = exportJobs(plan->picks, exportPicks->options);
    plan->protectedPaths = protectedPaths();
    // Asked for without waiting, and before the two markers below are queued, so the main thread
    // does not stall here.
    hooks_.flushStore(false);
    // Only picks with an entry in the store get one in the plan, and Finish::run writes marks
    // beside the copies for those alone. Without a store the table stays empty.
    if (const std::shared_ptr<MarkStore>& store = storage_.store())
        for (const Photo& pick : plan->picks)
            if (const auto entry = store->entry(pick.key()))
                plan->stored.insert(pick.key(), *entry);

    // Kept for the end of the run: by then another folder may be open, and that one must not be
    // replaced by this one.
    const std::optional<QString> folder = folder_.folderURL();
    // Every sidecar, store, tag and GPS write queued before now has landed
    // when these have run: no photo file is read, moved or copied before.
    auto ioDone = std::make_shared<std::promise<void>>();
    auto fileDone = std::make_shared<std::promise<void>>();
    std::shared_future<void> ioWait = ioDone->get_future().share();
    std::shared_future<void> fileWait = fileDone->get_future().share();
    storage_.io().async([ioDone] { ioDone->set_value(); });
    storage_.fileIO().async([fileDone] { fileDone->set_value(); });

    QPointer<Exports> self(this);
    // The run holds its snapshot, never the library.
    Background::run(WorkQueue::io, [self, plan, ioWait, fileWait, folder, done = std::move(done)] {
        ioWait.wait();
        fileWait.wait();
        const Finish::Counts counts = Finish::run(*plan);
        FinishResult result{Finish::summary(*plan, counts), counts.failures};
        // The reopening depends on trashing having been asked for, not on how many files moved,
        // and it comes before done is called.
        MainThread::post([self, plan, folder, result, done] {
            if (self && plan->trashRejects && folder && self->folder_.folderURL() == folder)
                self->hooks_.reopen(*folder);
            if (done)
                done(result);
        });
    });
}
