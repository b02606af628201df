// The library's export run with the real one-photo export.

#include "export/ExportRun.h"
#include "export/ExportSettings.h"
#include "library/Library.h"

// Fills a plan for exporting into one destination and passes it to runExport with the jobs and a
// step that exports a single photo. The result is false if a run is already going.
bool Library::exportPhotos(const QList<Photo>& photos, const ExportOptions& options,
                           const std::optional<QString>& destination, const QString& folderName,
                           std::function<void(int)> progress, std::function<void(const ExportSummary&)> done) {
    ExportRun::Plan plan;
    plan.destination = destination;
    plan.folderName = ExportSettings::safeFolderName(folderName);
    plan.keepFolders = false;
    plan.workers = ExportRun::defaultWorkers();
    // The options are captured by value, here and in the step, because the run uses both after
    // this call has returned.
    plan.cost = [options](const ExportJob& job) { return ExportRun::memoryCost(job, options); };
    plan.memoryBudget = ExportRun::runMemoryBudget;
    return runExport(
        exportJobs(photos, options), std::move(plan),
        [options](const ExportJob& job, const QString& folder, const QSet<QString>& paths) {
            return ExportRun::exportPhoto(job, folder, options, paths);
        },
        std::move(progress), std::move(done));
}
