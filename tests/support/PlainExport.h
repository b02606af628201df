#pragma once
// A plain JPEG writer for export runs in tests: the photo decoded (turned
// upright, scaled to the options' long edge), encoded at the options'
// quality and written in one atomic write, under the options' rule for a
// taken name and never onto a protected path. Runs that test their own
// rules (where copies go, stops, counts) export with it.

#include "export/ExportRun.h"

namespace PlainExport {

ExportRun::Step writeCopy(const ExportJob& job, const QString& folder, const QSet<QString>& protectedPaths,
                          const ExportOptions& options);

}  // namespace PlainExport
