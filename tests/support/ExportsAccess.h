#pragma once
// The export part's operations that only tests call: the jobs and protected
// paths it builds, and a run of prepared jobs with a one-photo step of the
// test's own. Reached as ExportsAccess(lib.exports()).name(...).

#include "export/ExportOptions.h"
#include "export/ExportRun.h"
#include "library/Exports.h"

#include <utility>

class ExportsAccess {
public:
    explicit ExportsAccess(Exports& exports) : exports_(exports) {}

    static QString csvField(const QString& text) { return Exports::csvField(text); }
    QSet<QString> protectedPaths() const { return exports_.protectedPaths(); }
    QList<ExportJob> exportJobs(const QList<Photo>& photos, const ExportOptions& options) const {
        return exports_.exportJobs(photos, options);
    }
    bool runExport(QList<ExportJob> jobs, ExportRun::Plan plan, Exports::Step step, std::function<void(int)> progress,
                   std::function<void(const ExportSummary&)> done) {
        return exports_.runExport(std::move(jobs), std::move(plan), std::move(step), std::move(progress),
                                  std::move(done));
    }

private:
    Exports& exports_;
};
