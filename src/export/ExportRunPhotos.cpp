// The run with the real one-photo export behind it.

#include "export/ExportRun.h"
#include "export/ExportSettings.h"
#include "export/PhotoExporter.h"
#include "imaging/ImageDecoding.h"

namespace ExportRun {

Step exportPhoto(const ExportJob& job, const QString& folder, const ExportOptions& options,
                 const QSet<QString>& protectedPaths) {
    const ExportResult result =
        PhotoExporter::exportPhoto(job.photo, folder, job.baseName, options, job.iptc, job.location, protectedPaths);
    if (!result.ok())
        return Step{.kind = Step::Kind::failed, .reason = result.error().text};
    const ExportOutcome& outcome = result.value();
    return Step{.kind = outcome.kind == ExportOutcome::Kind::written ? Step::Kind::written : Step::Kind::skipped,
                .url = outcome.url,
                .overLimit = outcome.overLimit,
                .fallback = outcome.fallback};
}

QString sourceFile(const Photo& photo, const ExportOptions& options) {
    return PhotoExporter::sourceURL(photo, options);
}

namespace {

// The decoded picture at four bytes a pixel and what the conversion and the
// encoder hold beside it, as measured at the peak of one full-size export of
// a 24 MP camera photo: about 290 MB to JPEG, 340 MB to PNG, 390 MB to TIFF
// and 650 MB to HEIC, whose encoder keeps several planes and analysis
// buffers of the whole picture. Rounded up, so that a run's budget really
// bounds it.
qint64 bytesPerPixel(ExportFormat format) {
    switch (format) {
        case ExportFormat::jpeg:
            return 13;
        case ExportFormat::png:
            return 15;
        case ExportFormat::tiff:
            return 17;
        case ExportFormat::heic:
            return 32;
    }
    return 32;
}

}  // namespace

qint64 memoryCost(const ExportJob& job, const ExportOptions& options) {
    const auto source = ImageSource::open(PhotoExporter::sourceURL(job.photo, options));
    if (!source)
        return 0;
    const auto& p = source->properties();
    return qint64(p.pixelWidth.value_or(0)) * p.pixelHeight.value_or(0) * bytesPerPixel(options.format);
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
    plan.cost = [&options](const ExportJob& job) { return memoryCost(job, options); };
    plan.memoryBudget = runMemoryBudget;
    return run(jobs, plan, [&options](const ExportJob& job, const QString& folder, const QSet<QString>& paths) {
        return exportPhoto(job, folder, options, paths);
    });
}

}  // namespace ExportRun
