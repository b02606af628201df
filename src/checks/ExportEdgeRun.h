#pragma once
// What the groups of the --exportedge mode share: the work folder, the first
// scan of the sample files, the counters and the one-line check report.

#include "checks/ExportEdgeTest.h"
#include "export/ExportOptions.h"
#include "model/Model.h"

#include <QList>
#include <QSet>
#include <QSize>
#include <QString>

#include <optional>

namespace ExportEdgeTest {

struct EdgeRun {
    QString work;  // the work folder
    QString src;   // the sample files
    QString out;   // the default destination
    QList<Photo> scanned;
    int passed = 0;
    int failed = 0;

    // "PASS name" or "FAIL name", then "  (detail)" when there is a detail.
    void check(const QString& name, bool pass, const QString& detail = {});
    // A line that only informs.
    void note(const QString& text) const;
    // The first scanned photo of that name in that folder ("" for src itself).
    std::optional<Photo> photo(const QString& name, const QString& folder = {}) const;
    // The written file, or nothing when there is no photo, the export failed
    // or the existing file was skipped.
    std::optional<QString> exportTo(const std::optional<Photo>& photo, const ExportOptions& options,
                                    const QString& folder, const std::optional<QString>& baseName,
                                    const QSet<QString>& protectedPaths = {}) const;
};

// JPEG 0.88, original size (long edge 3000, 50 %), all metadata, no prefix,
// start 1, no RAW development, no size limit, numbered names, no frame.
ExportOptions baseOptions();
// The stored pixel size, before any orientation; 0 for what is missing.
QSize storedSize(const QString& file);
// "(r, g, b)" and "(w, h)".
QString triple(const RGB& c);
QString pair(const QSize& s);
// The formats the system can write, of those given, in that order.
QList<ExportFormat> available(std::initializer_list<ExportFormat> formats);

void nameChecks(EdgeRun& run);
void frameChecks(EdgeRun& run);

}  // namespace ExportEdgeTest
