#pragma once
// Where Kelvo's work runs when it leaves the main thread: every piece of it
// goes to one of the named queues below (an OperationQueue each), and comes
// back through MainThread::post. Work that splits one job over threads uses
// parallelFor (platform/ParallelFor.h) from inside its queue's work; nothing
// else starts a thread.
//
// Priorities are nice values per thread (threads a job starts inherit them):
// interactive keeps the process's own, utility gives way to it, background
// gives way to everything the user started.
//
//   queue             threads  priority     what runs there
//   kelvo.display     cores-2  interactive  display decodes and their refinements, the current photo
//                                           first, then its neighbours by distance (ImagePipeline)
//   kelvo.fullres     1        interactive  the full resolution of the photo zoomed into (ImagePipeline)
//   kelvo.raw         2        interactive  RAW previews and develops (ImagePipeline)
//   kelvo.thumbs      4        utility      thumbnail decodes (ImagePipeline)
//   kelvo.cells       2        interactive  thumbnails cut and rounded for the grid (ThumbnailCache)
//   kelvo.screen      1        interactive  pictures converted to the screen's colours (ScreenColour)
//   kelvo.tiles       2        interactive  base map tiles drawn from the atlas (BaseMapTiles)
//   kelvo.shown       4        interactive  the rest of what the shown photo needs: its histogram, file
//                                           details, overlays, the compare cells' sizes
//   kelvo.clips       2        interactive  clip details for the badges, many at once
//   kelvo.analysis    2        interactive  the current photo's analysis, burst grouping
//   kelvo.reading     4        background   reading nobody waits for: camera metadata, GPX tracks, RAW
//                                           statistics, the folder's analysis
//   kelvo.io          4        interactive  the folder walk, GPS of files, Finish
//   kelvo.folder      1        interactive  the open folder's batches as the walk finds them (grouping,
//                                           sidecars), in order
//   kelvo.writes      1        interactive  the Library's sidecar, store and tag writes, in order, run to
//                                           the end when the Library goes (one per Library)
//   kelvo.filewrites  1        interactive  the Library's file moves and renames, the same way
//   kelvo.export      3        interactive  export runs, contact sheets, client galleries
//   kelvo.import      2        interactive  card imports and ejects
//   kelvo.release     1        interactive  large tables the main thread let go of, freed
//
// The pipeline's, the caches' and the Library's queues belong to their owner,
// which makes its own from the table (makeQueue) so that its work ends with
// it; the others are the process's, made on first use (shared) and never
// destroyed, since work may still run while main returns. The long queues are
// wider than the work that normally runs on them at once, so that a run that
// is being cancelled never holds up the next.

#include "platform/OperationQueue.h"

#include <functional>
#include <memory>

enum class WorkQueue {
    display,
    fullRes,
    raw,
    thumbs,
    cells,
    screen,
    tiles,
    shown,
    clips,
    analysis,
    reading,
    io,
    folder,
    writes,
    fileWrites,
    exports,
    imports,
    release,
};

struct WorkQueueSpec {
    QString label;
    int width = 1;
    QualityOfService quality = QualityOfService::userInitiated;
    AtDestruction atDestruction = AtDestruction::dropQueued;
};

namespace WorkQueues {

WorkQueueSpec spec(WorkQueue queue);
// A queue of the owner's own, made to the table.
std::unique_ptr<OperationQueue> makeQueue(WorkQueue queue);
// The process's queue of that name.
OperationQueue& shared(WorkQueue queue);
// At the end of the process: drops the work that has not started on every
// queue of the process, and waits for the short work that runs (shown,
// folder, release), so that none of it touches what main tears down.
void endForExit();

}  // namespace WorkQueues
