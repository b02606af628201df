/*
 * Exports one still photo from a folder again and again with different options, then reads each
 * written file back and compares it with what was asked. The entry point picks the photo, sets up
 * a temporary folder and hands one shared result object to a series of check groups, where a
 * single failure settles the outcome. Option sets are derived from a common base, so a group
 * states just what it changes. The groups write into the same folder and rely on numbered names to
 * stay apart, while the name clash group needs a subfolder of its own because its steps build on
 * each other's files.
 */
#include "checks/ExportTest.h"

#include "checks/ExportMatrix.h"
#include "checks/OwnFolders.h"
#include "export/ExportRun.h"
#include "export/ExportSettings.h"
#include "export/PhotoExporter.h"
#include "imaging/ImageDecoding.h"
#include "model/PhotoScanner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace Benchmark {

namespace {

struct Run {
    bool passed = true;

    // Flushed at once, so the lines already printed survive if a later export crashes or hangs.
    void check(bool ok, const QString& name) {
        std::printf("%s %s\n", ok ? "PASS" : "FAIL", qPrintable(name));
        std::fflush(stdout);
        // A failure sticks: once passed is false, no later success can set it back.
        passed = passed && ok;
    }
    // Used where an export left no file to examine. The checks that need that file are then not
    // run, so a failing run prints fewer lines.
    void fail(const QString& name) { check(false, name); }
    // Measurements and remarks; they leave the result untouched.
    void info(const QString& line) {
        std::printf("  %s\n", qPrintable(line));
        std::fflush(stdout);
    }
};

const QList<ExportFormat> formats = {ExportFormat::jpeg, ExportFormat::heic, ExportFormat::png, ExportFormat::tiff};

// The title and the city are both read back later: with the location removed, the title has to
// survive and the city has to go.
IPTCMeta sampleIPTC() {
    IPTCMeta m;
    m.title = QStringLiteral("Export test");
    m.keywords = {QStringLiteral("kelvo")};
    m.city = QStringLiteral("Ljubljana");
    return m;
}

const GeoPoint sampleLocation{46.05, 14.5};

// One export of the photo; a file only when it was written.
struct Exported {
    // Kept whole, because some checks need more than the path: the skip check reads the kind and
    // the size check reads the over-limit flag.
    ExportRun::Step step;
    std::optional<QString> file() const {
        if (step.kind == ExportRun::Step::Kind::written)
            return step.url;
        return std::nullopt;
    }
};

// The output name is the photo's name without its last suffix, so "a.b.jpg" gives "a.b". Without
// metadata the job gets no title, city or coordinates from here.
Exported exportInto(const Photo& photo, const QString& folder, const ExportOptions& options, bool withMetadata) {
    ExportJob job{photo, QFileInfo(photo.name).completeBaseName(), std::nullopt, std::nullopt};
    if (withMetadata) {
        job.iptc = sampleIPTC();
        job.location = sampleLocation;
    }
    return {ExportRun::exportPhoto(job, folder, options, {})};
}

// The larger side, so that portrait and landscape samples are judged alike: 800x533 and 533x800
// both give 800. Missing properties count as 0, which makes an unreadable file miss the size
// checks.
int longEdgeOf(const QVariantMap& p) {
    return std::max(p.value(QStringLiteral("PixelWidth")).toInt(), p.value(QStringLiteral("PixelHeight")).toInt());
}

// A missing table comes back as an empty map, so callers can ask for a key without first testing
// that the table is there.
QVariantMap table(const QVariantMap& p, const char* name) {
    return p.value(QLatin1String(name)).toMap();
}

// Takes the first match in the scanner's order, passing over videos and, on request, photos
// without a RAW file. The photo is returned by value and outlives the scan.
std::optional<Photo> firstStill(const QString& folder, bool needsRaw) {
    for (const Photo& p : PhotoScanner::scan(folder).photos)
        if (!p.isVideo && (!needsRaw || p.rawURL))
            return p;
    return std::nullopt;
}

// The starting point for the other option sets. Numbering on a taken name matters here, since
// repeated exports of one photo share a folder.
ExportOptions baseOptions(ExportFormat format) {
    ExportOptions o;
    o.format = format;
    o.quality = 0.88;
    o.resize = ExportResize::longEdge;
    o.longEdge = 800;
    o.percent = 50;
    o.metadata = ExportMetadata::all;
    o.startNumber = 1;
    o.developRAW = false;
    o.ifExists = ExportConflict::number;
    return o;
}

// Makes three exports per format: 800 pixels with all metadata, a quarter of the size without
// location, and the same quarter with nothing kept. A fullLongEdge of 0 means the sample could not
// be decoded, and the quarter size check then fails for a real picture.
void perFormat(Run& run, const Photo& sample, const QString& temp, int fullLongEdge) {
    for (const ExportFormat format : formats) {
        // A format this system cannot write is passed over and does not count as a failure.
        if (!ExportFormats::isAvailable(format))
            continue;
        const QString title = ExportFormats::title(format);
        const QString expectedExt = ExportFormats::fileExtension(format);

        QElapsedTimer clock;
        clock.start();
        const auto a = exportInto(sample, temp, baseOptions(format), true);
        if (!a.file()) {
            run.fail(title + QStringLiteral(" written"));
        } else {
            const QVariantMap p = ExportMatrix::props(*a.file());
            // Taken after the properties were read, so the time covers the export and the reading
            // back.
            const double ms = double(clock.nsecsElapsed()) / 1e6;
            run.info(QString::asprintf("%s %dx%d %.0f ms", qPrintable(title), p.value("PixelWidth").toInt(),
                                       p.value("PixelHeight").toInt(), ms));
            run.check(longEdgeOf(p) == 800, title + QStringLiteral(" long edge 800"));
            run.check(QFileInfo(*a.file()).suffix() == expectedExt, title + QStringLiteral(" extension"));
            run.check(table(p, "{GPS}").contains(QStringLiteral("Latitude")),
                      title + QStringLiteral(" GPS from Kelvo"));
            // Model and profile are joined so that the printed line shows what was found; the
            // check itself just looks for sRGB in the text.
            const QString colour =
                p.value("ColorModel").toString() + QLatin1Char(' ') + p.value("ProfileName").toString();
            run.check(colour.contains(QLatin1String("sRGB")), title + QStringLiteral(" sRGB (") + colour + ')');
        }

        ExportOptions quarter = baseOptions(format);
        quarter.resize = ExportResize::percent;
        quarter.percent = 25;
        quarter.metadata = ExportMetadata::noLocation;
        // The job still carries a title, a city and coordinates, so the option has something to
        // remove even when the sample itself has no metadata.
        const auto b = exportInto(sample, temp, quarter, true);
        if (!b.file()) {
            run.fail(title + QStringLiteral(" no-location export"));
        } else {
            const QVariantMap p = ExportMatrix::props(*b.file());
            run.check(!p.contains(QStringLiteral("{GPS}")), title + QStringLiteral(" no location: GPS gone"));
            if (format == ExportFormat::jpeg) {
                const QVariantMap iptc = table(p, "{IPTC}");
                // The city is a place too, though it sits in the IPTC table and not under GPS.
                // This is checked for JPEG alone.
                run.check(p.contains(QStringLiteral("{IPTC}")) &&
                              iptc.value(QStringLiteral("ObjectName")).toString() == QLatin1String("Export test") &&
                              !iptc.contains(QStringLiteral("City")),
                          QStringLiteral("JPEG no location: title kept, city gone"));
            }
            const int got = longEdgeOf(p);
            // The division drops the remainder, hence the pixel of slack: a long edge of 4031
            // gives 1007 here, while an export rounded from 1007.75 has 1008.
            run.check(std::abs(got - fullLongEdge / 4) <= 1,
                      title + QStringLiteral(" 25% size (%1 of %2)").arg(got).arg(fullLongEdge));
        }

        // Copied from the quarter options, so the two exports differ in the metadata rule alone.
        ExportOptions bare = quarter;
        bare.metadata = ExportMetadata::none;
        const auto c = exportInto(sample, temp, bare, true);
        if (!c.file()) {
            run.fail(title + QStringLiteral(" remove-all export"));
        } else {
            const QVariantMap p = ExportMatrix::props(*c.file());
            // An Exif table may still be present, as long as it no longer holds the date the
            // picture was taken.
            run.check(!p.contains(QStringLiteral("{GPS}")) && !p.contains(QStringLiteral("{IPTC}")) &&
                          !table(p, "{Exif}").contains(QStringLiteral("DateTimeOriginal")),
                      title + QStringLiteral(" remove all: no EXIF/GPS/IPTC"));
        }
    }
}

ExportOptions originalJPEG() {
    ExportOptions o = baseOptions(ExportFormat::jpeg);
    o.resize = ExportResize::original;
    o.longEdge = 3000;
    return o;
}

// The order matters: the first export takes the plain name, the second must move aside to "-2",
// and the skip and replace steps need that first file to be there already.
void conflicts(Run& run, const Photo& sample, const QString& temp) {
    const QString clash = temp + QStringLiteral("/clash");
    QDir().mkpath(clash);
    const auto first = exportInto(sample, clash, originalJPEG(), true);
    const auto second = exportInto(sample, clash, originalJPEG(), true);
    run.check(
        first.file() && second.file() && QFileInfo(*second.file()).completeBaseName().endsWith(QLatin1String("-2")),
        QStringLiteral("name clash gets -2"));

    ExportOptions skip = originalJPEG();
    skip.ifExists = ExportConflict::skip;
    run.check(exportInto(sample, clash, skip, false).step.kind == ExportRun::Step::Kind::skipped,
              QStringLiteral("skip existing"));

    ExportOptions replace = originalJPEG();
    replace.ifExists = ExportConflict::replace;
    const auto replaced = exportInto(sample, clash, replace, true);
    // Replacing must land on the first file's path; another numbered name would show that the rule
    // was not followed. The paths are compared, not the contents.
    run.check(replaced.file() == first.file(), QStringLiteral("replace existing"));
}

void sizeLimit(Run& run, const Photo& sample, const QString& temp) {
    ExportOptions o = originalJPEG();
    // Full quality at original size makes the file large to begin with, so the limit has some work
    // to do.
    o.quality = 1.0;
    o.maxBytes = 1'000'000;
    const auto g = exportInto(sample, temp, o, false);
    if (!g.file()) {
        run.fail(QStringLiteral("1 MB limit export"));
        return;
    }
    const qint64 bytes = QFileInfo(*g.file()).size();
    // Whole kilobytes, rounded down: a file of 1,000,400 bytes prints as 1000 kB and still fails
    // the check, which compares bytes.
    run.info(QStringLiteral("1 MB limit: %1 kB, over limit: %2")
                 .arg(bytes / 1000)
                 .arg(g.step.overLimit ? QStringLiteral("true") : QStringLiteral("false")));
    // A file the engine could not bring under the limit is flagged, but the
    // limit was still not kept: only a file within it passes.
    run.check(bytes <= 1'000'000, QStringLiteral("1 MB limit respected"));
}

// Looks for its own photo, which can differ from the sample of the other groups. A folder without
// RAW files leaves a remark and no failure.
void rawSteps(Run& run, const QString& folder, const QString& temp) {
    const auto rawPhoto = firstStill(folder, true);
    if (!rawPhoto) {
        run.info(QStringLiteral("(no RAW files in the folder: RAW develop not tested)"));
        return;
    }
    ExportOptions o = originalJPEG();
    o.developRAW = true;
    QElapsedTimer clock;
    clock.start();
    const auto h = exportInto(*rawPhoto, temp, o, false);
    if (!h.file()) {
        run.fail(QStringLiteral("develop from RAW"));
    } else {
        const QVariantMap p = ExportMatrix::props(*h.file());
        run.info(QString::asprintf("RAW develop %s %dx%d %.0f ms", qPrintable(rawPhoto->name),
                                   p.value("PixelWidth").toInt(), p.value("PixelHeight").toInt(),
                                   double(clock.nsecsElapsed()) / 1e6));
        // Wide enough is not proof of a development: a RAW LibRaw turned down
        // leaves the engine its preview or the JPEG beside it, which can be as
        // wide. The file must look like LibRaw's own development of the RAW,
        // and more like it than like the camera's picture.
        const auto exported = ExportMatrix::referenceThumbnail(*h.file());
        // A second development made directly from the RAW, to hold the exported file against. It
        // stays empty when nothing could be developed.
        std::optional<ExportMatrix::Fingerprint> developed;
        if (const auto picture = PhotoExporter::developRAW(*rawPhoto->rawURL, std::nullopt))
            developed = ExportMatrix::thumbnail(*picture);
        std::optional<ExportMatrix::Fingerprint> camera;
        // When the photo is shown from the RAW file itself there is no separate camera picture,
        // and that half of the comparison is left out.
        if (rawPhoto->displayURL != *rawPhoto->rawURL)
            camera = ExportMatrix::referenceThumbnail(rawPhoto->displayURL);
        // 255 is the largest distance possible, so a missing fingerprint can never pass as a
        // match.
        const double toDevelop = exported && developed ? ExportMatrix::meanDiff(*exported, *developed) : 255;
        const double toCamera = exported && camera ? ExportMatrix::meanDiff(*exported, *camera) : 255;
        // Distances of 2.1 to the development and 6.3 to the camera's picture pass. With 3.5 and
        // 1.2 the file is close enough to the development but closer to the camera's picture, so
        // it fails.
        const bool fromRaw = developed && toDevelop <= 4.0 && (!camera || toDevelop < toCamera);
        QString detail =
            developed ? QString::asprintf("to LibRaw's develop %.1f", toDevelop)
                      : QStringLiteral("LibRaw develops nothing from ") + QFileInfo(*rawPhoto->rawURL).fileName();
        if (camera)
            detail += QString::asprintf(", to the camera's picture %.1f", toCamera);
        run.check(p.value("PixelWidth").toInt() > 1000 && fromRaw,
                  QStringLiteral("develop from RAW  (") + detail + QLatin1Char(')'));
    }
    // Stands outside the branch above, so the choice of source is checked even when the export
    // wrote nothing.
    run.check(ExportRun::sourceFile(*rawPhoto, o) == *rawPhoto->rawURL, QStringLiteral("RAW source is the RAW file"));
    ExportOptions look = o;
    look.developRAW = false;
    run.check(ExportRun::sourceFile(*rawPhoto, look) == rawPhoto->displayURL,
              QStringLiteral("camera look source is the display file"));
}

}  // namespace

// False stands for a missing folder argument, a folder without stills and a failed check alike.
bool exportTest(const QStringList& arguments) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--exporttest"));
    if (at < 0 || at + 1 >= arguments.size()) {
        std::printf("usage: Kelvo --exporttest <folder>\n");
        return false;
    }
    const QString folder = QFileInfo(arguments[at + 1]).absoluteFilePath();
    // A folder of the mode's own, which is all it ever removes.
    const QString temp =
        QDir::tempPath() + QStringLiteral("/kelvo-exporttest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(temp);
    CheckSupport::useOwnFolders(temp);
    // Called by hand on each way out from here on; a new early return has to call it as well, or
    // the folder stays behind.
    const auto cleanUp = [&] { QDir(temp).removeRecursively(); };

    const auto sample = firstStill(folder, false);
    if (!sample) {
        std::printf("no photos in folder\n");
        cleanUp();
        return false;
    }
    const auto full = Decode::fullResolution(sample->displayURL);
    // Measured from the decoded picture, as the yardstick for the 25% exports; 0 when decoding
    // fails.
    const int fullLongEdge = full ? std::max(full->image.width(), full->image.height()) : 0;

    Run run;
    perFormat(run, *sample, temp, fullLongEdge);
    conflicts(run, *sample, temp);
    sizeLimit(run, *sample, temp);
    rawSteps(run, folder, temp);

    ExportOptions named = originalJPEG();
    named.renamePrefix = QStringLiteral("Wedding");
    // Indexes count from zero and numbering starts at 1, so index 0 becomes 001. The padding
    // follows the total: 12 photos get three digits, 1200 get four, and index 11 becomes 0012.
    run.check(named.baseName(*sample, 0, 12) == QLatin1String("Wedding-001") &&
                  named.baseName(*sample, 11, 1200) == QLatin1String("Wedding-0012"),
              QStringLiteral("prefix + number"));

    cleanUp();
    return run.passed;
}

}  // namespace Benchmark
