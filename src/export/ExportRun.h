#pragma once
// Exporting a list of photos: where each copy goes, the export marker that
// keeps export folders out of later scans, the protected paths no copy may
// take, a stop that ends the run between photos, progress after each photo
// and the counts of what happened. Several photos are exported at once, on a
// bounded number of workers.

#include "export/ExportOptions.h"
#include "model/GeoPoint.h"
#include "model/Metadata.h"
#include "model/Model.h"
#include "model/PhotoScanner.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// One photo to export, prepared before the run.
struct ExportJob {
    Photo photo;
    QString baseName;  // file name without extension; the export makes it fit and unique
    std::optional<IPTCMeta> iptc;
    std::optional<GeoPoint> location;
};

// Asked for from any thread; the run looks before each photo it starts.
// Once set it stays set.
class ExportStop {
public:
    void request() {
        std::lock_guard lock(lock_);
        stopped_ = true;
    }
    bool stopped() const {
        std::lock_guard lock(lock_);
        return stopped_;
    }

private:
    mutable std::mutex lock_;
    bool stopped_ = false;
};

// What a run did.
struct ExportSummary {
    bool stopped = false;    // a stop ended it before every photo was started
    int exported = 0;        // files written
    int skipped = 0;         // targets that existed under the skip rule
    int overLimit = 0;       // written files still above the size limit (also in exported)
    int fromRawPreview = 0;  // written from the RAW's preview: LibRaw could not develop it (also in exported)
    int fromCameraJPEG = 0;  // written from the camera JPEG for the same reason (also in exported)
    QStringList failed;      // names of the photos that failed, in job order
    QStringList reasons;     // why each of them failed, by failed's index
    QStringList folders;     // folders written or skipped into, in order of first use

    bool operator==(const ExportSummary&) const = default;
};

namespace ExportRun {

// The file that keeps a folder out of the scans of folders above it: the
// scanner's own name for it, so the two never drift apart.
inline constexpr const auto& markerName = PhotoScanner::exportMarker;

// One photo's export as the run counts it.
struct Step {
    enum class Kind { written, skipped, failed };
    Kind kind = Kind::failed;
    QString url;  // written or existing file
    bool overLimit = false;
    QString reason;  // failed: why, as the user is told
    RawFallback fallback = RawFallback::none;
};

// Exports one job into the folder (which exists), never onto a protected path.
using ExportOne = std::function<Step(const ExportJob& job, const QString& folder, const QSet<QString>& protectedPaths)>;

struct Plan {
    // Absent: each copy goes into a sub-folder next to its photo's display file.
    std::optional<QString> destination;
    // That sub-folder's name, already cleaned.
    QString folderName = QStringLiteral("Export");
    // With a destination: photos keep their sub-folder path below it.
    bool keepFolders = false;
    // Standardized, lower-cased paths of the open shoot: its files and sidecars.
    QSet<QString> protectedPaths;
    std::shared_ptr<ExportStop> stop;
    // Called with the number of photos handled so far, after each one, one
    // call at a time, from the run's threads.
    std::function<void(int)> progress;
    // Photos exported at once; 1 exports one after another in job order.
    int workers = 1;
    // What a job's export may hold in memory at its peak, in bytes, and how
    // much the photos under way may hold together: a job waits until it fits
    // beside them (alone it always runs). No cost function: no such bound.
    std::function<qint64(const ExportJob&)> cost;
    qint64 memoryBudget = 0;
};

// How a path is kept in the protected set.
QString protectedKey(const QString& path);
// Photos an export run works on at once on this computer.
int defaultWorkers();
// The folder a job's copy goes into.
QString targetFolder(const ExportJob& job, const Plan& plan);

// Runs every job (blocking the calling thread) and says what happened.
// Never throws; a photo that fails is named and the run goes on.
ExportSummary run(const QList<ExportJob>& jobs, const Plan& plan, const ExportOne& exportOne);

// ------------------------------------------------------------ with the one-photo export

// One photo's export as the run counts it; a failure is a failed step.
Step exportPhoto(const ExportJob& job, const QString& folder, const ExportOptions& options,
                 const QSet<QString>& protectedPaths);
// The file an export of the photo with these options reads.
QString sourceFile(const Photo& photo, const ExportOptions& options);

// What exporting the job may hold in memory at its peak (an estimate from
// the source's stated size; 0 when it cannot be read).
qint64 memoryCost(const ExportJob& job, const ExportOptions& options);
// What the photos under way of one run may hold together.
inline constexpr qint64 runMemoryBudget = 2'000'000'000;

// The whole run: the jobs with one set of options, the destination (absent:
// next to the originals, in a sub-folder named from folderName, cleaned
// here), sub-folders kept below a destination or not, the protected paths,
// the stop and the progress; `workers` photos at a time.
ExportSummary runExports(const QList<ExportJob>& jobs, const ExportOptions& options,
                         const std::optional<QString>& destination, const QString& folderName, bool keepFolders,
                         const QSet<QString>& protectedPaths, std::shared_ptr<ExportStop> stop,
                         std::function<void(int)> progress, int workers = 1);

}  // namespace ExportRun
