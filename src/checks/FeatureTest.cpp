/*
 * Runs pass/fail checks and prints a line for each: the analysis and contact sheet groups work on
 * photos from the given folder, the GPX and keyword groups on made-up data. featureTest first
 * makes a temporary work folder and has the settings and cache moved into it. Only then may the
 * groups start, because the analysis group deletes and rewrites the saved analysis. One Run is
 * passed by reference through the groups, and its flag becomes the result. The work folder is
 * removed at the end, so what the groups write there does not outlive the run.
 */
#include "checks/FeatureTest.h"

#include "assist/AnalysisCache.h"
#include "checks/CheckModes.h"
#include "checks/OwnFolders.h"
#include "export/ContactSheet.h"
#include "location/GPXTrack.h"
#include "model/Metadata.h"
#include "model/ParallelRead.h"
#include "model/PhotoScanner.h"
#include "model/XMP.h"
#include "platform/FileSystem.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Benchmark {

namespace {

// allPassed can only go from true to false, so one failed check decides the result while the later
// ones still run and print.
struct Run {
    bool allPassed = true;

    void check(const char* name, bool passed, const QString& detail = {}) {
        if (detail.isEmpty())
            std::printf("%s %s\n", passed ? "PASS" : "FAIL", name);
        else
            std::printf("%s %s  (%s)\n", passed ? "PASS" : "FAIL", name, qPrintable(detail));
        // Flushed line by line, so that a crash in the next check still shows how far the run
        // came.
        std::fflush(stdout);
        allPassed = allPassed && passed;
    }
};

void removeSaved(const QString& folder) {
    if (const auto file = AnalysisCache::shared().savedPath(folder))
        QFile::remove(*file);
}

// Collects the batches from analyzeAll into one table and gives the time taken through ms. The
// buffer is marked finished and emptied straight after the call, so this relies on every batch
// having been delivered by the time analyzeAll returns.
QHash<QString, PhotoAnalysis> analyseInto(const QList<Photo>& photos, const QString& folder, double& ms) {
    ResultBuffer<PhotoAnalysis> buffer;
    QElapsedTimer clock;
    clock.start();
    AnalysisCache::shared().analyzeAll(
        photos, folder, [] { return false; }, [&](const AnalysisCache::Results& batch) { buffer.add(batch); });
    // Read before the results are taken out, so ms covers the analysis alone.
    ms = double(clock.nsecsElapsed()) / 1e6;
    buffer.setFinished();
    return buffer.take();
}

// A three-point track: two points ten minutes apart (the second with
// fractional seconds), then one nearly two hours later and far away.
void gpxChecks(Run& run, const QString& work) {
    const QString path = work + QStringLiteral("/t.gpx");
    const QByteArray text =
        "<?xml version=\"1.0\"?><gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>\n"
        "<trkpt lat=\"46.0\" lon=\"14.0\"><time>2026-06-01T10:00:00Z</time></trkpt>\n"
        "<trkpt lat=\"46.1\" lon=\"14.2\"><time>2026-06-01T10:10:00.000Z</time></trkpt>\n"
        "<trkpt lat=\"47.0\" lon=\"15.0\"><time>2026-06-01T12:00:00Z</time></trkpt>\n"
        "</trkseg></trk></gpx>";
    (void)FileSystem::writeAtomically(path, text);
    const GPXTrack track = GPXTrack::read({path});
    const qint64 t = QDateTime::fromString(QStringLiteral("2026-06-01T10:00:00Z"), Qt::ISODate).toMSecsSinceEpoch();
    // Three points means that both time forms, with and without fractional seconds, were
    // understood.
    run.check("GPX read", track.points.size() == 3);
    // 300 s is half of the 600 s between the first two points, so the expected place is halfway:
    // 46.05 and 14.1. The 600 s gap lies within the 900 s allowed.
    const std::optional<GeoPoint> between = track.location(t + 300 * 1000, 900);
    run.check("GPX interpolates",
              between && std::abs(between->latitude - 46.05) < 1e-9 && std::abs(between->longitude - 14.1) < 1e-9);
    // 660 s is one minute past the second point. The gap to the third is 6600 s, far over the 300
    // s limit, so only the nearby point can give an answer.
    run.check("GPX nearest within gap", track.location(t + 660 * 1000, 300).has_value());
    // One hour in, the second point is 3000 s behind and the third 3600 s ahead, both over the
    // limit.
    run.check("GPX gap too long", !track.location(t + 3600 * 1000, 300).has_value());
    run.check("GPX outside track", !track.location(t - 3600 * 1000, 300).has_value());
}

void analysisChecks(Run& run, const QString& folder) {
    // Four photos at most, which keeps the run short on a large folder.
    QList<Photo> photos = PhotoScanner::scan(folder).photos;
    if (photos.size() > 4)
        photos = photos.first(4);

    AnalysisCache& cache = AnalysisCache::shared();
    // Both the saved file and the memory must be empty here. Otherwise the first run could itself
    // be a reload, and its time would be no measure for the second.
    removeSaved(folder);
    cache.clear();
    double analyseMs = 0, reloadMs = 0;
    const QHash<QString, PhotoAnalysis> first = analyseInto(photos, folder, analyseMs);
    // Nothing in memory: the second run reads what the first saved.
    cache.clear();
    const QHash<QString, PhotoAnalysis> second = analyseInto(photos, folder, reloadMs);
    std::printf("  analyse %.0f ms, reload from disk %.0f ms\n", analyseMs, reloadMs);

    // Starts false when the first run gave nothing, so an empty folder fails. Equal sizes,
    // together with every key of the first being found in the second, mean that both hold the same
    // photos.
    bool same = !first.isEmpty() && first.size() == second.size();
    bool prints = true, anyPrint = false;
    for (auto it = first.cbegin(); it != first.cend(); ++it) {
        const auto back = second.constFind(it.key());
        const bool found = back != second.constEnd();
        same =
            same && found && back->sharpness == it->sharpness && back->faces == it->faces && back->labels == it->labels;
        // Compares only whether a print is there, not its values. A photo missing from the second
        // run counts as having none.
        prints = prints && (found && back->featurePrint.has_value()) == it->featurePrint.has_value();
        anyPrint = anyPrint || it->featurePrint.has_value();
    }
    run.check("analysis saved and reloaded", same);
    // An analysis that made no print at all (its models missing, say) has
    // nothing to carry over, and that is a failure, not a pass.
    run.check("feature prints survive", prints && anyPrint);
    // The fixed 250 ms helps small or quick sets, where a third of the analysis time is too
    // strict: 600 ms and then 240 ms passes, though a third would be 200 ms.
    run.check("reload is fast", reloadMs < analyseMs / 3 || reloadMs < 250);
    // Leaves no saved analysis behind for a later step to pick up.
    removeSaved(folder);
}

void keywordChecks(Run& run, const QString& work) {
    // Commas and semicolons both separate keywords, and the levels of a path may be split by > or
    // |. The parsed form uses | without spaces.
    const QStringList parsed =
        IPTCMeta::parseKeywords(QStringLiteral("dog, Places > Slovenia > Ljubljana; Places|Slovenia|Bled"));
    run.check("keywords parsed",
              parsed == QStringList{QStringLiteral("dog"), QStringLiteral("Places|Slovenia|Ljubljana"),
                                    QStringLiteral("Places|Slovenia|Bled")});
    IPTCMeta sample;
    // The placeholders go into the sidecar as they are; they are filled in only by the last check.
    sample.title = QStringLiteral("{name} on {date}");
    sample.keywords = parsed;
    const QString sidecar = work + QStringLiteral("/K.xmp");
    (void)XMP::writeIPTC(sample, sidecar);
    // Stays empty when the sidecar cannot be opened, which makes the text checks below fail.
    QString text;
    if (QFile f(sidecar); f.open(QIODevice::ReadOnly))
        text = QString::fromUtf8(f.readAll());
    // Looks at the raw text, so that a mistake shared by the writer and the reader cannot hide in
    // the round trip.
    run.check("lr:hierarchicalSubject written",
              text.contains(QLatin1String("<rdf:li>Places|Slovenia|Ljubljana</rdf:li>")) &&
                  text.contains(QLatin1String("xmlns:lr=")));
    // Each level becomes a word of its own, once: Places is in two paths but appears a single
    // time, at its first position.
    run.check("dc:subject flattened",
              sample.flatKeywords() == QStringList{QStringLiteral("dog"), QStringLiteral("Places"),
                                                   QStringLiteral("Slovenia"), QStringLiteral("Ljubljana"),
                                                   QStringLiteral("Bled")});
    const auto back = XMP::readIPTC(text);
    const QStringList read = back ? back->keywords : QStringList();
    // Compared as sets, so the sidecar may give the keywords back in another order.
    run.check("keywords round-trip",
              QSet<QString>(read.begin(), read.end()) == QSet<QString>(parsed.begin(), parsed.end()));
    const IPTCMeta substituted = sample.substituting(
        {{QStringLiteral("name"), QStringLiteral("IMG_1")}, {QStringLiteral("date"), QStringLiteral("2026-06-01")}});
    run.check("variables", substituted.title == QLatin1String("IMG_1 on 2026-06-01"));
}

// The pages of a PDF as its page objects count them; 0 when it cannot be read.
int pdfPages(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // The lookahead turns away /Type /Pages, the node that groups pages, which would otherwise be
    // counted too.
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?![a-zA-Z])"));
    // Latin-1 turns each byte into one character, so the binary streams in the PDF cannot upset
    // the decoding.
    const QString text = QString::fromLatin1(f.readAll());
    int count = 0;
    for (auto it = page.globalMatch(text); it.hasNext(); it.next())
        ++count;
    return count;
}

// The pages an A4 portrait sheet of two columns with titles needs for n
// photos, worked out from the printed layout itself rather than asked of the
// writer: 32-point margins, 12-point gaps, boxes two thirds as high as wide,
// a 26-point text band and the header's 34 points above the grid.
int expectedPages(int photos) {
    const double width = 595, height = 842;
    const int columns = 2;
    // With two columns this is (595 - 64 - 12) / 2 = 259.5 points.
    const double cell = (width - 64 - (columns - 1) * 12) / columns;
    // Title band, box and gap below: 26 + 173 + 12 = 211 points from one row to the next.
    const double pitch = 26 + 2 * cell / 3 + 12;
    // The 12 is added back because the last row needs no gap below it: 756 / 211 = 3.58, so three
    // rows and six photos a page.
    const int rows = std::max(1, int(std::floor((height - 64 - 34 + 12) / pitch)));
    const int perPage = rows * columns;
    // Rounds up: 13 photos give 18 / 6 = 3 pages, and none still gives one.
    return std::max(1, (photos + perPage - 1) / perPage);
}

void contactSheetCheck(Run& run, const QString& folder, const QString& work) {
    QList<Photo> photos = PhotoScanner::scan(folder).photos;
    // Thirteen photos fill two pages and start a third. Fewer than seven fit on one page and fail
    // the two-page condition below.
    if (photos.size() > 13)
        photos = photos.first(13);
    QList<ContactSheet::Entry> entries;
    for (const Photo& p : photos)
        entries.append({p.displayURL, p.name, Mark{Flag::pick, 3, LabelColor::red}, QStringLiteral("A title")});
    ContactSheet::Options options;
    options.title = QStringLiteral("Test");
    options.columns = 2;
    options.a4 = true;
    options.landscape = false;
    options.showMarks = true;
    options.showTitles = true;
    const QString sheet = work + QStringLiteral("/sheet.pdf");
    // A failed write is reported here with its message and ends the check, as there would be no
    // pages to count.
    if (const auto failure = ContactSheet::write(entries, options, sheet, [](int) {})) {
        std::printf("FAIL contact sheet PDF (%s)\n", qPrintable(failure->message));
        std::fflush(stdout);
        run.allPassed = false;
        return;
    }
    const int pages = pdfPages(sheet);
    const int expected = expectedPages(int(entries.size()));
    std::printf("  contact sheet: %d photos, %d pages, %lld bytes\n", int(entries.size()), pages,
                static_cast<long long>(QFileInfo(sheet).size()));
    // At least two pages, and exactly as many as the layout gives.
    run.check("contact sheet PDF", pages >= 2 && pages == expected,
              QStringLiteral("%1 pages, the layout gives %2").arg(pages).arg(expected));
    // KELVO_PDF names a place to keep the sheet, since the work folder is deleted after the run.
    // The old copy is removed first because QFile::copy does not overwrite.
    const QString copy = qEnvironmentVariable("KELVO_PDF");
    if (!copy.isEmpty()) {
        QFile::remove(copy);
        QFile::copy(sheet, copy);
    }
}

}  // namespace

bool featureTest(const QStringList& arguments) {
    const QStringList after = CheckModes::argumentsAfter(arguments, QStringLiteral("--featuretest"));
    if (after.isEmpty()) {
        std::printf("usage: Kelvo --featuretest <folder>\n");
        return false;
    }
    const QString folder = QDir(after.first()).absolutePath();
    // The random name keeps two runs at the same time out of each other's files.
    const QString work =
        QDir::tempPath() + QStringLiteral("/kelvo-featuretest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(work);
    Run run;
    // The analysis file goes to the work folder's own cache, never the user's.
    if (!CheckSupport::useOwnFolders(work)) {
        run.check("private settings folders", false);
        QDir(work).removeRecursively();
        return false;
    }

    analysisChecks(run, folder);
    gpxChecks(run, work);
    keywordChecks(run, work);
    contactSheetCheck(run, folder, work);

    // Runs after failed checks too, since they only set the flag and do not leave early.
    QDir(work).removeRecursively();
    return run.allPassed;
}

}  // namespace Benchmark
