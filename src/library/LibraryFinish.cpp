// Finish from the library: the snapshot of the shoot taken on the main
// thread, the run in the background once the writes asked for so far have
// landed, and the folder read again after rejects went to the Trash.

#include "library/Finish.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/MarkBook.h"
#include "library/StorageState.h"
#include "platform/MainThread.h"

#include <QPointer>

#include <future>

void Library::finish(bool trashRejects, const std::optional<QString>& copyPicksTo, bool keepFolders,
                     const std::optional<FinishExport>& exportPicks, std::function<void(const FinishResult&)> done) {
    stopVideo();

    auto plan = std::make_shared<Finish::Plan>();
    plan->trashRejects = trashRejects;
    plan->copyTo = copyPicksTo;
    plan->keepFolders = keepFolders;
    plan->exportPicks = exportPicks;
    const auto& marks = markBook_->marks();
    for (const Photo& photo : folder_->photos()) {
        const Flag flag = marks.value(photo.id).flag;
        if (flag == Flag::reject)
            plan->rejects.append(photo);
        else if (flag == Flag::pick)
            plan->picks.append(photo);
    }
    if (exportPicks)
        plan->jobs = exportJobs(plan->picks, exportPicks->options);
    plan->protectedPaths = protectedPaths();
    flushStore(false);
    if (const std::shared_ptr<MarkStore>& store = storageState_->store())
        for (const Photo& pick : plan->picks)
            if (const auto entry = store->entry(pick.key()))
                plan->stored.insert(pick.key(), *entry);

    const std::optional<QString> folder = folder_->folderURL();
    // Every sidecar, store, tag and GPS write queued before now has landed
    // when these have run: no photo file is read, moved or copied before.
    auto ioDone = std::make_shared<std::promise<void>>();
    auto fileDone = std::make_shared<std::promise<void>>();
    std::shared_future<void> ioWait = ioDone->get_future().share();
    std::shared_future<void> fileWait = fileDone->get_future().share();
    storageState_->io().async([ioDone] { ioDone->set_value(); });
    storageState_->fileIO().async([fileDone] { fileDone->set_value(); });

    QPointer<Library> self(this);
    // The run holds its snapshot, never the library.
    Background::run(WorkQueue::io, [self, plan, ioWait, fileWait, folder, done = std::move(done)] {
        ioWait.wait();
        fileWait.wait();
        const Finish::Counts counts = Finish::run(*plan);
        FinishResult result{Finish::summary(*plan, counts), counts.failures};
        MainThread::post([self, plan, folder, result, done] {
            if (self && plan->trashRejects && folder && self->folder_->folderURL() == folder)
                self->open(*folder, true);
            if (done)
                done(result);
        });
    });
}
