#include "export/ExportRun.h"

#include "platform/FileSystem.h"
#include "platform/ParallelFor.h"
#include "platform/Paths.h"
#include "platform/Temporaries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <malloc.h>
#include <algorithm>
#include <condition_variable>
#include <thread>
#include <vector>

namespace ExportRun {

QString protectedKey(const QString& path) {
    return Paths::standardized(path).toLower();
}

int defaultWorkers() {
    const unsigned cores = std::thread::hardware_concurrency();
    return int(std::clamp(cores == 0 ? 4u : cores, 1u, 8u));
}

QString targetFolder(const ExportJob& job, const Plan& plan) {
    if (!plan.destination)
        return Paths::standardized(QFileInfo(job.photo.displayURL).absolutePath() + QLatin1Char('/') + plan.folderName);
    if (plan.keepFolders && !job.photo.folder.isEmpty())
        return Paths::standardized(*plan.destination + QLatin1Char('/') + job.photo.folder);
    return Paths::standardized(*plan.destination);
}

namespace {

// Jobs whose copies could meet on one name (IMG_1 and a numbered IMG_1-2 in
// the same folder) are never exported at the same time: the later one must
// see the earlier one's file to pick the next free name.
QString nameKey(const QString& folder, const QString& baseName) {
    static const QRegularExpression numbered(QStringLiteral("-[0-9]+$"));
    QString stem = baseName.toLower();
    stem.remove(numbered);
    return folder.toLower() + QLatin1Char('/') + stem.left(64);
}

struct JobResult {
    bool handled = false;
    Step step;
    QString folder;
};

class Runner {
public:
    Runner(const QList<ExportJob>& jobs, const Plan& plan, const ExportOne& exportOne)
        : jobs_(jobs),
          plan_(plan),
          exportOne_(exportOne),
          results_(size_t(jobs.size())),
          working_(plan.protectedPaths) {
        for (const QString& path : plan.protectedPaths) {
            const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
            protectedFolders_.insert(slash <= 0 ? QStringLiteral("/") : path.left(slash));
        }
    }

    ExportSummary run() {
        const int workers = std::clamp(plan_.workers, 1, int(std::max<qsizetype>(jobs_.size(), 1)));
        parallelTasks(workers, [this](size_t) { work(); });
        return summary();
    }

private:
    void work() {
        for (;;) {
            qsizetype index = 0;
            {
                std::lock_guard lock(mutex_);
                if (next_ >= jobs_.size())
                    return;
                if (plan_.stop && plan_.stop->stopped()) {
                    stopped_ = true;
                    return;
                }
                index = next_++;
            }
            const QString folder = targetFolder(jobs_[index], plan_);
            const QString key = nameKey(folder, jobs_[index].baseName);
            const qint64 cost =
                plan_.cost && plan_.memoryBudget > 0 ? std::max<qint64>(plan_.cost(jobs_[index]), 0) : 0;
            {
                std::unique_lock lock(mutex_);
                // Jobs are claimed in order, so whatever this one waits for is
                // already under way and does not wait itself.
                free_.wait(lock, [&] {
                    return !busyNames_.contains(key) &&
                           (inFlightCost_ == 0 || inFlightCost_ + cost <= plan_.memoryBudget);
                });
                busyNames_.insert(key);
                inFlightCost_ += cost;
            }
            JobResult result = exportJob(jobs_[index], folder);
            {
                std::lock_guard lock(mutex_);
                busyNames_.remove(key);
                inFlightCost_ -= cost;
                if (result.step.kind == Step::Kind::written)
                    working_.insert(protectedKey(result.step.url));
                results_[size_t(index)] = std::move(result);
            }
            free_.notify_all();
            // The decoded pictures of a photo are gone; give their pages back
            // so that a long run stays at the footprint of its first photos.
            malloc_trim(0);
            std::lock_guard lock(progressMutex_);
            ++handled_;
            if (plan_.progress)
                plan_.progress(handled_);
        }
    }

    JobResult exportJob(const ExportJob& job, const QString& folder) {
        JobResult result{.handled = true, .folder = folder};
        QSet<QString> protectedNow;
        {
            std::lock_guard lock(mutex_);
            if (!prepare(folder)) {
                result.step.reason = QStringLiteral("Could not make the folder ") + folder;
                return result;
            }
            protectedNow = working_;
        }
        result.step = exportOne_(job, folder, protectedNow);
        return result;
    }

    // Makes the folder and, the first time the run meets it, marks it as an
    // export folder where that can hide nothing. Under mutex_.
    bool prepare(const QString& folder) {
        const bool existed = QFileInfo(folder).isDir();
        if (!existed && !QDir().mkpath(folder))
            return false;
        if (!QFileInfo(folder).isDir())
            return false;
        const QString lower = folder.toLower();
        if (met_.contains(lower))
            return true;
        met_.insert(lower);
        // What a killed export (or another Kelvo write) left half-written here.
        Temporaries::removeStale(folder);
        if (mayMark(lower)) {
            QFile marker(folder + QLatin1Char('/') + QLatin1String(markerName));
            marker.open(QIODevice::WriteOnly | QIODevice::Truncate);  // a failure only leaves the folder unmarked
        }
        return true;
    }

    bool mayMark(const QString& lower) const {
        // A folder of the shoot, or one above it: marking it would hide the shoot.
        for (const QString& shootFolder : protectedFolders_)
            if (Paths::isSameOrInside(shootFolder, lower))
                return false;
        // Any other, made now or already there: its copies must never come
        // back as photos when a folder above it is opened.
        return true;
    }

    ExportSummary summary() const {
        ExportSummary s;
        s.stopped = stopped_;
        QSet<QString> seen;
        for (size_t i = 0; i < results_.size(); ++i) {
            const JobResult& r = results_[i];
            if (!r.handled)
                continue;
            switch (r.step.kind) {
                case Step::Kind::written:
                    ++s.exported;
                    if (r.step.overLimit)
                        ++s.overLimit;
                    if (r.step.fallback == RawFallback::rawPreview)
                        ++s.fromRawPreview;
                    else if (r.step.fallback == RawFallback::cameraJPEG)
                        ++s.fromCameraJPEG;
                    break;
                case Step::Kind::skipped:
                    ++s.skipped;
                    break;
                case Step::Kind::failed:
                    s.failed.append(jobs_[qsizetype(i)].photo.name);
                    s.reasons.append(r.step.reason);
                    continue;
            }
            if (!seen.contains(r.folder)) {
                seen.insert(r.folder);
                s.folders.append(r.folder);
            }
        }
        return s;
    }

    const QList<ExportJob>& jobs_;
    const Plan& plan_;
    const ExportOne& exportOne_;

    std::mutex mutex_;
    std::condition_variable free_;
    qsizetype next_ = 0;
    bool stopped_ = false;
    QSet<QString> busyNames_;
    qint64 inFlightCost_ = 0;
    std::vector<JobResult> results_;
    QSet<QString> working_;
    QSet<QString> protectedFolders_;
    QSet<QString> met_;

    std::mutex progressMutex_;
    int handled_ = 0;
};

}  // namespace

ExportSummary run(const QList<ExportJob>& jobs, const Plan& plan, const ExportOne& exportOne) {
    if (jobs.isEmpty())
        return {};
    return Runner(jobs, plan, exportOne).run();
}

}  // namespace ExportRun
