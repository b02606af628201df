/*
 * Copies a photo folder into a claimed work folder, runs whole export batches over the copy and
 * prints a PASS or FAIL line for what each one left on disk. The setup adds a sub-folder holding
 * up to three copied stills, scans again, and builds the still list, the protected paths and a
 * size-and-date snapshot that the later steps share. The runs depend on their order: the second
 * export needs the first one's files in place, and the snapshot is compared after the last batch.
 * Memory is read from the process itself around and during five further batches.
 */
#include "checks/ExportFlowTest.h"

#include "checks/ExportEdgeTest.h"
#include "checks/OwnFolders.h"
#include "export/ExportRun.h"
#include "model/PhotoScanner.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstdio>

namespace ExportFlowTest {

// Adds up two lines of the kernel's summary for this process. "Anonymous:      5120 kB" and "Swap:
// 1024 kB" give 6144 kB, returned as 6291456 bytes. File-backed pages are left out, so mapped
// libraries and photos don't count as use.
std::uint64_t footprint() {
    QFile f(QStringLiteral("/proc/self/smaps_rollup"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    std::uint64_t kB = 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // The colon is part of the match: without it "Swap" would also take the SwapPss line and
        // count swapped memory twice.
        if (!line.startsWith("Anonymous:") && !line.startsWith("Swap:"))
            continue;
        // The kernel pads the numbers with a run of spaces. Simplifying the line first makes the
        // number the second part whatever its width.
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 2)
            kB += parts[1].toULongLong();
    }
    return kB * 1024;
}

// The shift divides by 1048576, so the decimal bounds used below look smaller in the report:
// 2,500,000,000 bytes print as 2384 MB.
QString mb(std::uint64_t bytes) {
    return QString::number(bytes >> 20) + QStringLiteral(" MB");
}

namespace {

// Counts and prints the results of one pass through the mode. A failed check doesn't end the run,
// so one call reports as many problems as it can, and the counters decide the final result.
struct Flow {
    int passed = 0;
    int failed = 0;
    void check(const QString& name, bool pass, const QString& detail = {}) {
        QString line = (pass ? QStringLiteral("PASS ") : QStringLiteral("FAIL ")) + name;
        if (!detail.isEmpty())
            line += QStringLiteral("  (") + detail + QLatin1Char(')');
        std::printf("%s\n", line.toUtf8().constData());
        // Output sent to a pipe or file is held back by the C library. Flushing line by line keeps
        // the earlier results readable if a later export crashes the process.
        std::fflush(stdout);
        (pass ? passed : failed) += 1;
    }
};

void print(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// The shoot copied file by file; links are left out so the copy never
// reaches outside the photo folder.
Result<void> copyTree(const QString& from, const QString& to) {
    // The first thing that can't be copied ends the copy with its path in the error. A partly
    // copied tree stays behind, and the caller stops there.
    if (!QFileInfo(from).isDir())
        return Error{from + QStringLiteral(" is not a folder")};
    if (!QDir().mkpath(to))
        return Error{QStringLiteral("could not create ") + to};
    // The iterator isn't told to follow links, so it doesn't descend into linked folders. Hidden
    // and system entries are asked for so that the copy holds what the shoot holds.
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink())
            continue;
        // Cuts the source prefix off by length, so the source must have no trailing slash:
        // "/p/shoot/a/1.jpg" without "/p/shoot" leaves "/a/1.jpg", which keeps the slash the
        // target needs.
        const QString target = to + path.mid(from.size());
        if (info.isDir()) {
            // QFile::copy creates no folders, so this has to happen before the folder's own files
            // come up in the walk.
            if (!QDir().mkpath(target))
                return Error{QStringLiteral("could not create ") + target};
        } else if (!QFile::copy(path, target)) {
            return Error{QStringLiteral("could not copy ") + path};
        }
    }
    return {};
}

// An empty relative path means the folder itself. No slash is added then, because the results are
// also compared as path text.
QString join(const QString& folder, const QString& relative) {
    return relative.isEmpty() ? folder : folder + QLatin1Char('/') + relative;
}

// The names in a folder, sorted, without those that begin with a dot. Sub-folders are included, so
// a caller that counts files must either know there are none or test the entries itself. A folder
// that doesn't exist gives an empty list, which then fails the count it is checked against.
QStringList files(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    names.erase(std::remove_if(names.begin(), names.end(), [](const QString& n) { return n.startsWith('.'); }),
                names.end());
    std::sort(names.begin(), names.end());
    return names;
}

// Tests for the export engine's marker by its own constant, so this check and the engine can't
// disagree about the name.
bool marked(const QString& folder) {
    return QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(ExportRun::markerName));
}

QString nameList(const QStringList& names) {
    QStringList quoted;
    for (const QString& n : names)
        quoted << QLatin1Char('"') + n + QLatin1Char('"');
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Keeps the scan order, which decides the numbers the exported files get.
QList<Photo> stillsOf(const QList<Photo>& photos) {
    QList<Photo> stills;
    for (const Photo& p : photos)
        if (!p.isVideo)
            stills << p;
    return stills;
}

using Snapshot = QHash<QString, QString>;

// Maps each listed file to "size/seconds", for example "5120/1.500"; a missing file becomes
// "-1/0.000". Two snapshots of the same photos therefore differ when a file was deleted, resized
// or rewritten with a new date. A file added beside them doesn't show, as the photo list doesn't
// name it.
Snapshot snapshot(const QList<Photo>& photos) {
    Snapshot s;
    for (const Photo& p : photos)
        for (const QString& file : p.files) {
            const QFileInfo info(file);
            const qint64 size = info.exists() ? info.size() : -1;
            const QDateTime time = info.lastModified();
            const double seconds = time.isValid() ? double(time.toMSecsSinceEpoch()) / 1000.0 : 0;
            s.insert(file, QString::number(size) + QLatin1Char('/') + QString::number(seconds, 'f', 3));
        }
    return s;
}

// The starting point of the runs below. Conflicts are numbered rather than skipped or overwritten,
// and the second export and the one into the originals' folder rely on that. The 1200 px long edge
// keeps these runs quick; the memory batches set their own sizes.
ExportOptions baseOptions() {
    ExportOptions o;
    o.format = ExportFormat::jpeg;
    o.quality = 0.88;
    o.resize = ExportResize::longEdge;
    o.longEdge = 1200;
    o.percent = 50;
    o.metadata = ExportMetadata::all;
    o.startNumber = 1;
    o.developRAW = false;
    o.ifExists = ExportConflict::number;
    return o;
}

// Position and total are those of the whole list, not of a folder, so a numbered export runs on
// from one folder to the next. Filter the finished jobs, not the photos, when a part of them must
// keep its names.
QList<ExportJob> jobs(const QList<Photo>& stills, const ExportOptions& options) {
    QList<ExportJob> list;
    for (int i = 0; i < stills.size(); ++i)
        list << ExportJob{stills[i], options.baseName(stills[i], i, int(stills.size())), std::nullopt, std::nullopt};
    return list;
}

// Both sides of a folder comparison go through the engine's own key, so that different spellings
// it treats as equal don't count as a difference. Order and duplicates drop out.
QSet<QString> lowerSet(const QStringList& folders) {
    QSet<QString> set;
    for (const QString& f : folders)
        set.insert(ExportRun::protectedKey(f));
    return set;
}

// The name is more than a label: memoryBatches picks its extra checks by the words in it.
struct Batch {
    QString name;
    ExportOptions options;
};

// The first three batches are the same on purpose, so that the third can be held against the two
// before it. A name ending in "3rd" turns on the leak check and one containing "limit" the file
// size check, so renaming a batch can silently drop a check.
QList<Batch> batches() {
    const auto make = [](ExportFormat format, ExportResize resize, int longEdge, bool raw,
                         std::optional<qint64> maxBytes) {
        ExportOptions o = baseOptions();
        o.format = format;
        o.resize = resize;
        o.longEdge = longEdge;
        o.developRAW = raw;
        o.maxBytes = maxBytes;
        return o;
    };
    // A system that can't write HEIC runs the last batch as JPEG, so the size limit is still
    // exercised.
    const ExportFormat heic = ExportFormats::isAvailable(ExportFormat::heic) ? ExportFormat::heic : ExportFormat::jpeg;
    return {
        {QStringLiteral("full size, camera look"),
         make(ExportFormat::jpeg, ExportResize::original, 3000, false, std::nullopt)},
        {QStringLiteral("full size, camera look, 2nd"),
         make(ExportFormat::jpeg, ExportResize::original, 3000, false, std::nullopt)},
        {QStringLiteral("full size, camera look, 3rd"),
         make(ExportFormat::jpeg, ExportResize::original, 3000, false, std::nullopt)},
        {QStringLiteral("2048 px, develop from RAW"),
         make(ExportFormat::jpeg, ExportResize::longEdge, 2048, true, std::nullopt)},
        {QStringLiteral("full size HEIC, 2 MB limit"), make(heic, ExportResize::original, 3000, false, 2'000'000)},
    };
}

// Runs the batches one after the other in this process, each into a folder of its own, so that
// conflict numbering plays no part and the file sizes found belong to that batch alone.
void memoryBatches(Flow& flow, const QString& work, const QList<Photo>& stills, const QSet<QString>& protectedPaths) {
    QList<std::uint64_t> ends;
    int number = 0;
    for (const Batch& batch : batches()) {
        ++number;
        const QString destination = work + QStringLiteral("/batch-") + QString::number(number);
        QElapsedTimer clock;
        clock.start();
        // Taken before the jobs are built. The peak starts from the same value and can only rise,
        // so the difference printed below can't wrap round in unsigned arithmetic.
        const std::uint64_t start = footprint();
        std::uint64_t peak = start;
        // The photos go as the application exports them, several at once
        // within its memory budget: that is the use the bound is about.
        const ExportSummary s = ExportRun::runExports(
            jobs(stills, batch.options), batch.options, destination, QStringLiteral("Export"), false, protectedPaths,
            nullptr,
            [&peak](int) {
                const std::uint64_t now = footprint();
                if (now > peak)
                    peak = now;
            },
            ExportRun::defaultWorkers());
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        const std::uint64_t end = footprint();
        // The byte arrays behind the %s arguments live until the end of this statement, so the
        // call must stay one expression. An empty shoot reports 0.0 s each instead of dividing by
        // zero.
        print(QString::asprintf(
            "     %s: %d photos in %.1f s (%.2f s each), memory %s → peak %s → end %s", batch.name.toUtf8().constData(),
            s.exported, seconds, stills.isEmpty() ? 0.0 : seconds / double(stills.size()),
            mb(start).toUtf8().constData(), mb(peak).toUtf8().constData(), mb(end).toUtf8().constData()));
        const QString head = QStringLiteral("batch ") + batch.name;
        // Both conditions are needed: the count shows that no photo was lost, and the list names
        // the ones the engine gave up on.
        flow.check(head + QStringLiteral(": all exported"), s.exported == stills.size() && s.failed.isEmpty(),
                   QStringLiteral("failed ") + nameList(s.failed));
        // The bound is on growth, not on the total: a batch that starts at 300,000,000 bytes must
        // stay below 2,800,000,000. The peak comes from readings at the progress calls.
        flow.check(head + QStringLiteral(": memory stays bounded"), peak < start + 2'500'000'000ULL,
                   QStringLiteral("peak +") + mb(peak - std::min(start, peak)));
        // Memory the first run leaves with the allocator or in caches isn't a leak, so the third
        // run is compared with the highest earlier end, not with the first start. Ends of
        // 400,000,000 and 450,000,000 let the third end below 600,000,000.
        if (batch.name.endsWith(QLatin1String("3rd")) && !ends.isEmpty()) {
            const std::uint64_t highest = *std::max_element(ends.begin(), ends.end());
            QStringList earlier;
            for (const std::uint64_t e : ends)
                earlier << mb(e);
            flow.check(head + QStringLiteral(": no leak (ends no higher than the earlier runs)"),
                       end < highest + 150'000'000ULL,
                       QStringLiteral("earlier runs ended ") + earlier.join(QStringLiteral(", ")) +
                           QStringLiteral(", 3rd ") + mb(end));
        }
        // Added after the leak check, so the third run is never compared with itself.
        ends << end;
        // Measures the files on disk as well as asking the summary. A file of exactly 2,000,000
        // bytes is within the limit.
        if (batch.name.contains(QLatin1String("limit"))) {
            int over = 0;
            for (const QString& n : files(destination)) {
                const QFileInfo info(destination + QLatin1Char('/') + n);
                if (info.isFile() && info.size() > 2'000'000)
                    ++over;
            }
            flow.check(head + QStringLiteral(": every file within 2 MB"), over == 0 && s.overLimit == 0,
                       QStringLiteral("%1 over").arg(over));
        }
    }
}

}  // namespace

// Returns false for wrong arguments or a failed setup as well as for failed checks. The setup
// stops at its first error, because the checks would mean nothing without a complete copy.
bool run(const QStringList& arguments) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--exportflow"));
    // Two values must follow the option. In "Kelvo --exportflow photos work" it sits at 1, and 1 +
    // 2 is still inside the four arguments.
    if (at < 0 || at + 2 >= arguments.size()) {
        std::printf("usage: Kelvo --exportflow <photo folder> <work folder>\n");
        return false;
    }
    // Absolute and cleaned, which drops a trailing slash; copyTree cuts paths by this text's
    // length.
    const QString photoFolder = QDir::cleanPath(QFileInfo(arguments[at + 1]).absoluteFilePath());
    // Claiming empties the work folder, so the photo folder is passed as one to keep out of: a
    // work folder that is, holds or lies inside it is refused.
    const Result<QString> claimed =
        ExportEdgeTest::claimWorkFolder(arguments[at + 2], QStringLiteral("--exportflow"), {photoFolder});
    if (!claimed.ok()) {
        std::printf("FAIL work folder: %s\n", claimed.error().text.toUtf8().constData());
        return false;
    }
    const QString work = claimed.value();
    // Comes before the first scan and export, so a failure here ends the mode before either has
    // run.
    if (!CheckSupport::useOwnFolders(work)) {
        std::printf("FAIL own settings folder\n");
        return false;
    }

    const QString shoot = work + QStringLiteral("/shoot");
    if (const Result<void> copied = copyTree(photoFolder, shoot); !copied.ok()) {
        std::printf("FAIL copy shoot: %s\n", copied.error().text.toUtf8().constData());
        return false;
    }
    // Exports the user already had at the top of the shoot would upset the counts and names
    // checked below. Only the copy is touched. The test is on the start of the name in any case,
    // so "Exports 2024" goes and "My Export" stays.
    for (const QFileInfo& entry : QDir(shoot).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        if (!entry.isSymLink() && entry.fileName().toLower().startsWith(QLatin1String("export")))
            QDir(entry.absoluteFilePath()).removeRecursively();

    // This scan only finds a folder to copy from. Its lists are out of date once the sub-folder
    // exists, so the checks use the second scan.
    const QList<Photo> firstStills = stillsOf(PhotoScanner::scan(shoot).photos);
    const QString firstFolder = firstStills.isEmpty() ? QString() : firstStills.first().folder;
    const QString subName = firstFolder.isEmpty() ? QStringLiteral("sub") : firstFolder + QStringLiteral("/sub");
    const QString subURL = join(shoot, subName);
    QDir().mkpath(subURL);
    // Up to three stills are copied under their old names, with all the files that belong to them.
    // The same names in two folders are what show that exports of one folder don't disturb those
    // of the other.
    int copied = 0;
    for (const Photo& p : firstStills) {
        if (p.folder != firstFolder || copied == 3)
            continue;
        ++copied;
        for (const QString& file : p.files)
            QFile::copy(file, subURL + QLatin1Char('/') + QFileInfo(file).fileName());
    }

    const QList<Photo> photos = PhotoScanner::scan(shoot).photos;
    const QList<Photo> stills = stillsOf(photos);
    // Paths no export may write over: the photos' own files, and the .xmp beside the RAW file or,
    // without one, beside the displayed file. "IMG_1.CR3" protects "IMG_1.xmp" whether or not that
    // file exists yet.
    QSet<QString> protectedPaths;
    for (const Photo& p : photos) {
        for (const QString& file : p.files)
            protectedPaths.insert(ExportRun::protectedKey(file));
        const QFileInfo owner(p.rawURL.value_or(p.displayURL));
        protectedPaths.insert(ExportRun::protectedKey(owner.path() + QLatin1Char('/') + owner.completeBaseName() +
                                                      QStringLiteral(".xmp")));
    }
    // Compares the folder exactly, so photos in a sub-folder don't count towards the folder above
    // it.
    const auto count = [&stills](const QString& folder) {
        return int(std::count_if(stills.begin(), stills.end(), [&](const Photo& p) { return p.folder == folder; }));
    };
    const int firstCount = count(firstFolder);
    const int subCount = count(subName);
    print(QStringLiteral("Shoot: %1 photos, %2 stills, %3 in “%4”, %5 in its sub/")
              .arg(photos.size())
              .arg(stills.size())
              .arg(firstCount)
              .arg(firstFolder)
              .arg(subCount));

    Flow flow;
    // Several checks below expect exactly three stills in the sub-folder. When this one fails,
    // failures there say little about the export engine.
    flow.check(QStringLiteral("shoot has stills in two folders"), stills.size() > 3 && subCount == 3);
    // Must come before the first export. It covers videos too, as they are also originals.
    const Snapshot before = snapshot(photos);
    const ExportOptions base = baseOptions();
    const int n = int(stills.size());

    // A: next to the originals.
    int lastProgress = 0;
    // No destination means an "Export" folder beside each photo. The callback keeps the last
    // number reported, not the highest, so the progress check also fails if the final call isn't
    // the full count.
    const ExportSummary a =
        ExportRun::runExports(jobs(stills, base), base, std::nullopt, QStringLiteral("Export"), false, protectedPaths,
                              nullptr, [&lastProgress](int done) { lastProgress = done; });
    flow.check(QStringLiteral("next to originals: every still exported"), a.exported == n && a.failed.isEmpty(),
               QStringLiteral("%1/%2, failed ").arg(a.exported).arg(n) + nameList(a.failed));
    flow.check(QStringLiteral("next to originals: progress reached the end"), lastProgress == n,
               QString::number(lastProgress));
    // Folders are taken from the stills alone: one that holds nothing but videos gets no export
    // and so no Export folder.
    QSet<QString> expected;
    for (const Photo& p : stills)
        expected.insert(ExportRun::protectedKey(join(join(shoot, p.folder), QStringLiteral("Export"))));
    flow.check(QStringLiteral("next to originals: an Export folder in each folder with photos"),
               lowerSet(a.folders) == expected,
               QStringLiteral("%1 folders, expected %2").arg(a.folders.size()).arg(expected.size()));
    const QStringList subExports = files(subURL + QStringLiteral("/Export"));
    flow.check(QStringLiteral("next to originals: sub/ shots kept their own names"), subExports.size() == 3,
               subExports.join(QStringLiteral(", ")));
    flow.check(QStringLiteral("next to originals: every Export folder marked"),
               std::all_of(a.folders.begin(), a.folders.end(), marked));
    // The marker belongs in export folders only, so none of the folders the stills came from may
    // have gained one.
    QSet<QString> stillFolders;
    for (const Photo& p : stills)
        stillFolders.insert(p.folder);
    flow.check(QStringLiteral("originals folders not marked"),
               std::none_of(stillFolders.begin(), stillFolders.end(),
                            [&](const QString& f) { return marked(join(shoot, f)); }));
    // The shoot now also holds one export per still, so an unchanged count shows that the scan
    // passed over the marked folders.
    const qsizetype reopened = PhotoScanner::scan(shoot).photos.size();
    flow.check(QStringLiteral("reopening the shoot doesn't list the exports"), reopened == photos.size(),
               QStringLiteral("%1 vs %2").arg(reopened).arg(photos.size()));
    // Opened directly, the same marked folder must list its pictures. The test for a count other
    // than zero keeps an empty shoot from passing as 0 equal to 0.
    const QString firstExport = join(shoot, firstFolder) + QStringLiteral("/Export");
    const qsizetype inExport = PhotoScanner::scan(firstExport).photos.size();
    flow.check(QStringLiteral("the Export folder itself still opens"), inExport == firstCount && firstCount != 0,
               QString::number(inExport));

    // B: the same again, beside the first copies.
    const QStringList beforeB = files(firstExport);
    const ExportSummary b = ExportRun::runExports(jobs(stills, base), base, std::nullopt, QStringLiteral("Export"),
                                                  false, protectedPaths, nullptr, {});
    // Only names that weren't there before count as new. With "IMG_1.jpg" in place the second
    // export has to write "IMG_1-2.jpg", and the number of new names must match the stills in that
    // folder.
    QStringList added;
    for (const QString& name : files(firstExport))
        if (!beforeB.contains(name))
            added << name;
    flow.check(QStringLiteral("second export: new numbered files, first ones kept"),
               b.exported == n && added.size() == firstCount &&
                   std::all_of(added.begin(), added.end(), [](const QString& s) { return s.contains("-2."); }),
               QStringLiteral("%1 new").arg(added.size()));

    // C: numbered into a chosen folder, the tree kept.
    ExportOptions wedding = base;
    // With a prefix the files are renamed and numbered. The true passed to the run below asks for
    // the folder tree to be kept, where the other runs pass false.
    wedding.renamePrefix = QStringLiteral("Wedding");
    wedding.startNumber = 1;
    const QString chosen = work + QStringLiteral("/chosen");
    const ExportSummary c = ExportRun::runExports(jobs(stills, wedding), wedding, chosen, QStringLiteral("Export"),
                                                  true, protectedPaths, nullptr, {});
    QStringList found;
    QDirIterator walk(chosen, {QStringLiteral("*")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        // The walk takes in hidden files and markers; the suffix leaves the pictures.
        if (QFileInfo(path).suffix() == QLatin1String("jpg"))
            found << QFileInfo(path).fileName();
    }
    std::sort(found.begin(), found.end());
    QStringList wanted;
    // At least three digits, more when the count needs them: 12 stills end at "Wedding-012.jpg",
    // 1200 at "Wedding-1200.jpg". The fixed width makes sorting by text the same as by number, so
    // comparing the lists finds a gap or a repeat.
    const int digits = std::max(3, int(QString::number(n).size()));
    for (int i = 1; i <= n; ++i)
        wanted << QStringLiteral("Wedding-%1.jpg").arg(i, digits, 10, QLatin1Char('0'));
    const QStringList chosenSub = files(join(chosen, subName));
    flow.check(QStringLiteral("chosen folder: sub-folders kept, numbers run on across them"),
               c.exported == n && found == wanted,
               QStringLiteral("%1 files, sub/: ").arg(found.size()) + chosenSub.join(QLatin1Char(' ')));
    flow.check(QStringLiteral("chosen folder: the folder tree is kept"), chosenSub.size() == 3);
    flow.check(QStringLiteral("chosen folder: every folder written to is marked, it holds no originals"),
               !c.folders.isEmpty() && std::all_of(c.folders.begin(), c.folders.end(), marked));

    // D: into the folder of some originals.
    QList<ExportJob> subJobs;
    // Named from the full list and then filtered, so these jobs carry the names they had in the
    // earlier runs.
    for (const ExportJob& j : jobs(stills, base))
        if (j.photo.folder == subName)
            subJobs << j;
    // The destination is itself a folder of originals. Marking it would hide those originals the
    // next time the shoot is opened, which the checks after this run guard against.
    const ExportSummary d =
        ExportRun::runExports(subJobs, base, subURL, QStringLiteral("Export"), false, protectedPaths, nullptr, {});
    flow.check(QStringLiteral("into the originals' folder: exported beside them"), d.exported == 3,
               QString::number(d.exported));
    const QList<Photo> afterD = PhotoScanner::scan(shoot).photos;
    const auto inSub = std::count_if(afterD.begin(), afterD.end(), [&](const Photo& p) { return p.folder == subName; });
    flow.check(QStringLiteral("into the originals' folder: not marked, still opens"), !marked(subURL) && inSub > 2);

    // E: stopped after the third photo. One photo at a time, so "the photo in
    // progress" is exactly one.
    auto stop = std::make_shared<ExportStop>();
    const QString stoppedFolder = work + QStringLiteral("/stopped");
    // The callback holds its own share of the stop object and asks for the stop inside the third
    // progress call. The files on disk are counted as well, so a started but unreported fourth
    // photo would show.
    const ExportSummary e = ExportRun::runExports(jobs(stills, base), base, stoppedFolder, QStringLiteral("Export"),
                                                  false, protectedPaths, stop, [stop](int done) {
                                                      if (done == 3)
                                                          stop->request();
                                                  });
    flow.check(QStringLiteral("Stop: ends after the photo in progress"),
               e.stopped && e.exported == 3 && files(stoppedFolder).size() == 3,
               QStringLiteral("stopped ") + (e.stopped ? QStringLiteral("true") : QStringLiteral("false")) +
                   QStringLiteral(", %1 exported").arg(e.exported));

    memoryBatches(flow, work, stills, protectedPaths);

    // The same photo list as before, so both snapshots have the same keys. These originals are the
    // copies in the work folder, compared after all the runs have ended.
    const Snapshot now = snapshot(photos);
    int changed = 0;
    for (auto it = before.begin(); it != before.end(); ++it)
        if (now.value(it.key()) != it.value())
            ++changed;
    flow.check(QStringLiteral("originals unchanged (size and date)"), now == before,
               QStringLiteral("%1 changed").arg(changed));

    print(QStringLiteral("%1 passed, %2 failed").arg(flow.passed).arg(flow.failed));
    return flow.failed == 0;
}

}  // namespace ExportFlowTest
