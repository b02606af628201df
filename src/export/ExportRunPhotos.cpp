// The run with the real one-photo export behind it.

#include "export/ExportRun.h"
#include "export/ExportSettings.h"
#include "export/PhotoExporter.h"

namespace ExportRun {

Step exportPhoto(const ExportJob& job, const QString& folder, const ExportOptions& options,
                 const QSet<QString>& protectedPaths) {
    const ExportResult result =
        PhotoExporter::exportPhoto(job.photo, folder, job.baseName, options, job.iptc, job.location, protectedPaths);
    if (!result.ok())
        return Step{};
    const ExportOutcome& outcome = result.outcome();
    return Step{outcome.kind == ExportOutcome::Kind::written ? Step::Kind::written : Step::Kind::skipped, outcome.url,
                outcome.overLimit};
}

QString sourceFile(const Photo& photo, const ExportOptions& options) {
    return PhotoExporter::sourceURL(photo, options);
}

ExportSummary runExports(const QList<ExportJob>& jobs, const ExportOptions& options,
                         const std::optional<QString>& destination, const QString& folderName, bool keepFolders,
                         const QSet<QString>& protectedPaths, std::shared_ptr<ExportStop> stop,
                         std::function<void(int)> progress, int workers) {
    Plan plan;
    plan.destination = destination;
    plan.folderName = ExportSettings::safeFolderName(folderName);
    plan.keepFolders = keepFolders;
    plan.protectedPaths = protectedPaths;
    plan.stop = std::move(stop);
    plan.progress = std::move(progress);
    plan.workers = workers;
    return run(jobs, plan, [&options](const ExportJob& job, const QString& folder, const QSet<QString>& paths) {
        return exportPhoto(job, folder, options, paths);
    });
}

}  // namespace ExportRun
