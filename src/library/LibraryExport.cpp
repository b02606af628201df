// Exports from the library: the CSV photo list, and export runs in the
// background with progress and a stop.

#include "assist/Grouping.h"
#include "export/CSVList.h"
#include "export/ExportRun.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/LocationState.h"
#include "library/MarkBook.h"
#include "library/StorageState.h"
#include "platform/FileNames.h"
#include "platform/MainThread.h"

#include <QPointer>

#include <future>

// Joins each photo with the marks, metadata, bursts, notes, IPTC data and locations held by the
// library's state objects, giving either CSV rows or export jobs. runExport then takes the jobs
// through one background run at a time: it waits for pending writes, runs the step, and posts
// progress and the summary to the main thread. One shared ExportRunState per run carries the
// figures that the query methods read, while a stop request travels the other way through the stop
// object it shares with the plan.
QString Library::csvField(const QString& text) {
    return CSVList::field(text);
}

// Marks are looked up by photo id, the other tables by photo key. A photo missing from a table
// keeps the row's default there, and an unmarked one gets a default Mark, so every photo passed in
// yields one row, in the order given.
QString Library::csv(const QList<Photo>& photos) const {
    QList<CSVList::Row> rows;
    rows.reserve(photos.size());
    const auto& marks = markBook_->marks();
    const auto& meta = details_->meta();
    const auto& bursts = details_->bursts();
    const auto& notes = details_->assistNotes();
    const auto& iptc = details_->iptc();
    for (const Photo& photo : photos) {
        const QString key = photo.key();
        CSVList::Row row{.photo = photo, .mark = marks.value(photo.id)};
        if (const auto m = meta.constFind(key); m != meta.constEnd())
            row.meta = *m;
        if (const auto b = bursts.constFind(key); b != bursts.constEnd())
            row.burst = CSVList::BurstPlace{b->id, b->index, b->count};
        if (const auto n = notes.constFind(key); n != notes.constEnd())
            row.assist = CSVList::AssistText{n->reasons, n->bestInBurst};
        if (const auto i = iptc.constFind(key); i != iptc.constEnd())
            row.iptc = *i;
        // Unlike exportJobs, this asks the general lookup, so a location read from the photo file
        // itself is listed too.
        row.location = location(photo);
        rows.append(std::move(row));
    }
    return CSVList::text(rows);
}

// ---------------------------------------------------------------- export run

struct ExportRunState {
    // Shared with the plan, so a request made on the main thread reaches the running export.
    std::shared_ptr<ExportStop> stop = std::make_shared<ExportStop>();
    // True from before the work is queued until its summary arrives on the main thread; a stop
    // request alone does not clear it.
    bool running = false;
    int handled = 0;
    int total = 0;
    // Empty until the run ends. A new run brings a new state, so the previous summary is gone as
    // soon as it starts.
    std::optional<ExportSummary> last;
};

// Collects the paths an export must not write over, for the whole folder and not just the exported
// photos. Entries go through protectedKey, so a lookup has to use the same form.
QSet<QString> Library::protectedPaths() const {
    QSet<QString> paths;
    const QList<Photo>& photos = folder_->photos();
    paths.reserve(photos.size() * 3);
    for (const Photo& photo : photos) {
        for (const QString& file : photo.files)
            paths.insert(ExportRun::protectedKey(file));
        // Both the sidecar found beside it and the name a new one would get.
        paths.insert(ExportRun::protectedKey(photo.sidecarURL()));
        // Built from the RAW when there is one: a/x.cr2 with a/x.jpg gives a/x.xmp.
        paths.insert(ExportRun::protectedKey(removingExtension(photo.rawURL.value_or(photo.displayURL)) +
                                             QStringLiteral(".xmp")));
    }
    return paths;
}

void Library::stopExport() {
    if (exportRun_ && exportRun_->running)
        exportRun_->stop->request();
}

bool Library::exportRunning() const {
    return exportRun_ && exportRun_->running;
}

QPair<int, int> Library::exportProgress() const {
    if (!exportRun_)
        return {0, 0};
    return {exportRun_->handled, exportRun_->total};
}

std::optional<ExportSummary> Library::lastExport() const {
    return exportRun_ ? exportRun_->last : std::nullopt;
}

// Videos are dropped before numbering, so index and total passed to baseName count stills only:
// for A, a video and B, the calls get 0 of 2 and 1 of 2.
QList<ExportJob> Library::exportJobs(const QList<Photo>& photos, const ExportOptions& options) const {
    QList<Photo> stills;
    for (const Photo& photo : photos)
        if (!photo.isVideo)
            stills.append(photo);
    QList<ExportJob> jobs;
    jobs.reserve(stills.size());
    const auto& iptc = details_->iptc();
    const auto& locations = locations_->sidecarLocations();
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

// Returns false while another run is going, without calling either callback. The plan's
// protectedPaths, stop and progress are set here, replacing whatever the caller put in them.
bool Library::runExport(QList<ExportJob> jobs, ExportRun::Plan plan, ExportStep step, std::function<void(int)> progress,
                        std::function<void(const ExportSummary&)> done) {
    if (exportRunning())
        return false;
    auto state = std::make_shared<ExportRunState>();
    state->running = true;
    state->total = int(jobs.size());
    exportRun_ = state;
    viewNotice_.add(ViewChange::exportRun);
    plan.protectedPaths = protectedPaths();
    plan.stop = state->stop;

    // Everything queued on the two write queues so far has run when these
    // have: no photo file is read before its sidecar or GPS write landed.
    auto ioDone = std::make_shared<std::promise<void>>();
    auto fileDone = std::make_shared<std::promise<void>>();
    auto waits = std::make_shared<std::pair<std::shared_future<void>, std::shared_future<void>>>(
        ioDone->get_future().share(), fileDone->get_future().share());
    storageState_->io().async([ioDone] { ioDone->set_value(); });
    storageState_->fileIO().async([fileDone] { fileDone->set_value(); });

    QPointer<Library> self(this);
    // Called from the run's side, so both the state and the caller's callback are touched only
    // after the post to the main thread.
    plan.progress = [self, state, progress](int handled) {
        MainThread::post([self, state, progress, handled] {
            // Counts may arrive out of order: 5 followed by 4 leaves 5 in the state, though the
            // callback still receives the 4.
            state->handled = std::max(state->handled, handled);
            if (self && self->exportRun_ == state)
                self->viewNotice_.add(ViewChange::exportRun);
            if (progress)
                progress(handled);
        });
    };
    // The run holds copies of everything it needs and no reference to the library.
    Background::run(WorkQueue::exports, [self, state, waits, jobs = std::move(jobs), plan = std::move(plan),
                                         step = std::move(step), done = std::move(done)] {
        waits->first.wait();
        waits->second.wait();
        const ExportSummary summary = ExportRun::run(jobs, plan, step);
        MainThread::post([self, state, summary, done] {
            // Cleared before done is called, so done may start the next run. The state is kept
            // alive by the capture, and done is called even if the library is gone.
            state->running = false;
            state->last = summary;
            if (self && self->exportRun_ == state)
                self->viewNotice_.add(ViewChange::exportRun);
            if (done)
                done(summary);
        });
    });
    return true;
}
