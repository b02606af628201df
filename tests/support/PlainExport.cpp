/*
 * Turns one export job into one JPEG file. The target name is settled first, so a skipped job
 * costs no decoding; then the photo is read, encoded in memory and written. A photo that cannot be
 * read, encoded or written gives a default-built Step.
 */
#include "support/PlainExport.h"

#include "platform/FileSystem.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <algorithm>

namespace PlainExport {

namespace {

// Numbers start at 2: with a.jpg and a-2.jpg present, the result is a-3.jpg.
QString firstFree(const QString& path) {
    if (!QFileInfo::exists(path))
        return path;
    const QFileInfo info(path);
    for (int n = 2;; ++n) {
        const QString candidate =
            info.path() + "/" + info.completeBaseName() + "-" + QString::number(n) + "." + info.suffix();
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

}  // namespace

ExportRun::Step writeCopy(const ExportJob& job, const QString& folder, const QSet<QString>& protectedPaths,
                          const ExportOptions& o) {
    QString target = folder + "/" + job.baseName + ".jpg";
    // Protection is tested before ifExists, so an existing protected file leads to a numbered name
    // even under skip.
    if (protectedPaths.contains(ExportRun::protectedKey(target)))
        target = firstFree(target);
    else if (QFileInfo::exists(target) && o.ifExists == ExportConflict::number)
        target = firstFree(target);
    else if (QFileInfo::exists(target) && o.ifExists == ExportConflict::skip)
        return {ExportRun::Step::Kind::skipped, target, false};
    QImageReader reader(job.photo.displayURL);
    reader.setAutoTransform(true);
    if (o.resize == ExportResize::longEdge && reader.size().isValid()) {
        const QSize size = reader.size();
        // The min() keeps small photos from being enlarged: 6000 x 4000 at a long edge of 1500
        // becomes 1500 x 1000, while 1200 x 800 stays.
        const double scale = std::min(1.0, double(o.longEdge) / std::max(size.width(), size.height()));
        reader.setScaledSize(QSize(qRound(size.width() * scale), qRound(size.height() * scale)));
    }
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    // Encoding into memory first means that a failed encoding never touches the target.
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", int(o.quality * 100)))
        return {};
    if (!FileSystem::writeAtomically(target, data).ok())
        return {};
    return {ExportRun::Step::Kind::written, target, false};
}

}  // namespace PlainExport
