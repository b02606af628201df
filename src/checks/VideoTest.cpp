// The clip check: texts and names first (no files), then a synthetic memory
// card (a turned H.264 clip with its camera XML and thumbnail, a stray XML,
// a Live Photo pair and a second clip) scanned, decoded, given a sidecar,
// renamed against a taken name and imported; then, when a folder is named,
// the reading of its real clips is timed.

#include "checks/VideoTest.h"

#include "checks/OwnFolders.h"
#include "checks/SyntheticMedia.h"
#include "imaging/ImageDecoding.h"
#include "imaging/PhotoInfo.h"
#include "imaging/VideoFile.h"
#include "ingest/Ingester.h"
#include "library/Finish.h"
#include "model/Meta.h"
#include "model/PhotoScanner.h"
#include "model/XMP.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <cmath>
#include <cstdio>

namespace Benchmark {

namespace {

// Flushed line by line, so that the output up to that point is there even if a decoder brings the
// process down.
void print(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The counters are passed by reference through all steps; end() turns them into the last line and
// the result.
struct Run {
    int passed = 0;
    int failed = 0;

    void check(const QString& name, bool ok) {
        print((ok ? QStringLiteral("PASS ") : QStringLiteral("FAIL ")) + name);
        // The condition yields the counter itself, not a copy, so the increment reaches the right
        // field.
        ++(ok ? passed : failed);
    }
};

// A clip's side file: its thumbnail, or the camera's XML beside it.
bool isSideFile(const QString& path) {
    // Lower case first, as cameras write these suffixes in capitals. THM is enough by itself,
    // while XML also has to carry a clip's name: C0001M01.XML counts, notes.xml does not.
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext == u"thm" || (ext == u"xml" && VideoFile::isSonyClipXML(path));
}

uint32_t fourCC(const char* code) {
    // Each char goes through uint8_t first, or a negative one would fill the upper bits with ones.
    // The first letter ends up in the highest byte: avc1 gives 0x61766331. The text must have at
    // least four characters.
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) | (uint32_t(uint8_t(code[2])) << 8) |
           uint32_t(uint8_t(code[3]));
}

// A file that cannot be opened is passed over in silence; the checks that need it then fail.
void writeText(const QString& path, const QByteArray& text) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text);
}

QString fileName(const QString& path) {
    return QFileInfo(path).fileName();
}

QStringList fileNames(const QStringList& paths) {
    QStringList names;
    for (const QString& p : paths)
        names.append(fileName(p));
    return names;
}

// Compares the whole name with its suffix and case, so IMG_0001.JPG does not match the MOV of the
// same name.
std::optional<Photo> photoNamed(const QList<Photo>& photos, const QString& name) {
    for (const Photo& p : photos)
        if (p.name == name)
            return p;
    return std::nullopt;
}

// Converted to UTC, so the text is the same in every time zone and the fixed +0000 is true.
QString createdText(const std::optional<QDateTime>& created) {
    return created ? created->toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000")
                   : QStringLiteral("none");
}

// Taken from nanoseconds, so parts of a millisecond are kept.
double ms(const QElapsedTimer& clock) {
    return double(clock.nsecsElapsed()) / 1e6;
}

// The paths under /x do not have to exist: these functions are checked on names and texts alone.
void textsAndNames(Run& run) {
    run.check(QStringLiteral("Sony XML is a side file"), isSideFile(QStringLiteral("/x/C0001M01.XML")));
    run.check(QStringLiteral("other XML is not"), !isSideFile(QStringLiteral("/x/notes.xml")));
    // The suffix goes to the clip's part of the name, so C0001-2M01.XML still belongs to
    // C0001-2.MP4. At the end of the name, as C0001M01-2.XML, it would break the pair.
    run.check(QStringLiteral("suffix goes before M01"),
              Finish::name(QStringLiteral("/x/C0001M01.XML"), QStringLiteral("-2")) == u"C0001-2M01.XML");
    run.check(QStringLiteral("clip name with suffix"),
              Finish::name(QStringLiteral("/x/C0001.MP4"), QStringLiteral("-2")) == u"C0001-2.MP4");
    run.check(QStringLiteral("photo name unchanged"),
              Finish::name(QStringLiteral("/x/IMG_0001.CR3"), QString()) == u"IMG_0001.CR3");
    // 3727 s are 1 hour, 2 minutes and 7 seconds. Below an hour the hours are left out, and
    // seconds keep two digits.
    run.check(QStringLiteral("length text"),
              VideoFile::timeText(42) == u"0:42" && VideoFile::timeText(3727) == u"1:02:07");
    VideoDetails rate;
    rate.fps = 29.97;
    run.check(QStringLiteral("frame rate text"), rate.fpsText() == std::optional<QString>(QStringLiteral("29.97 fps")));
    rate.fps = 25;
    run.check(QStringLiteral("whole frame rate text"),
              rate.fpsText() == std::optional<QString>(QStringLiteral("25 fps")));
    // Latitude, longitude and height follow each other without separators, and the sign starts
    // each number. The second text has no height, which must not matter.
    const auto ljubljana = VideoFile::location(QStringLiteral("+46.0511+014.5051+298.000/"));
    run.check(QStringLiteral("ISO 6709 location"), ljubljana && std::abs(ljubljana->latitude - 46.0511) < 1e-6 &&
                                                       std::abs(ljubljana->longitude - 14.5051) < 1e-6);
    const auto santiago = VideoFile::location(QStringLiteral("-33.8568-070.6483/"));
    run.check(QStringLiteral("ISO 6709 west and south"), santiago && santiago->latitude < 0 && santiago->longitude < 0);
    run.check(QStringLiteral("codec names"),
              VideoFile::codecName(fourCC("avc1")) == u"H.264" && VideoFile::codecName(fourCC("hvc1")) == u"HEVC");
}

// Expects the card that videoTest() lays out. Three items come from four media files, because
// IMG_0001.JPG and IMG_0001.MOV form one; the XML and THM files are not counted.
void scanChecks(Run& run, const PhotoScanner::ScanResult& scan, const ScanProgress& progress) {
    QStringList entries;
    for (const Photo& p : scan.photos)
        entries.append(p.name + QStringLiteral(" [") + fileNames(p.files).join(QStringLiteral(", ")) + u']');
    print(QStringLiteral("  scan: ") + entries.join(QStringLiteral(" · ")));

    run.check(QStringLiteral("three items found"), scan.photos.size() == 3);
    run.check(QStringLiteral("clips and photo counted, side files not"), progress.files() == 4);
    const auto clip = photoNamed(scan.photos, QStringLiteral("C0001.MP4"));
    run.check(QStringLiteral("clip is a video"), clip && clip->isVideo);
    const QStringList names = clip ? fileNames(clip->files) : QStringList();
    // The set ignores the order of the files, and the size catches a file listed twice, which a
    // set would hide.
    run.check(QStringLiteral("clip has its XML and THM"),
              QSet<QString>(names.cbegin(), names.cend()) == QSet<QString>{QStringLiteral("C0001.MP4"),
                                                                           QStringLiteral("C0001M01.XML"),
                                                                           QStringLiteral("C0001.THM")} &&
                  names.size() == 3);
    run.check(QStringLiteral("clip kinds without side files"), clip && clip->kinds == u"MP4");
    // The sidecar takes the place of the suffix, so it is C0001.xmp and not C0001.MP4.xmp.
    run.check(QStringLiteral("clip sidecar name"), clip && fileName(clip->sidecarURL()) == u"C0001.xmp");
    const auto live = photoNamed(scan.photos, QStringLiteral("IMG_0001.JPG"));
    // This MOV and MVI_0002.MOV are copies of the same clip, so the JPG of the same name is what
    // makes this item a photo.
    run.check(QStringLiteral("Live Photo stays a photo"), live && !live->isVideo && live->files.size() == 2);
    bool orphan = false;
    // Goes through every item, as the stray XML could have been attached to any of them.
    for (const Photo& p : scan.photos)
        orphan = orphan || fileNames(p.files).contains(QStringLiteral("C0009M01.XML"));
    run.check(QStringLiteral("orphan XML ignored"), !orphan);
    const auto second = photoNamed(scan.photos, QStringLiteral("MVI_0002.MOV"));
    run.check(QStringLiteral("second clip"), second && second->isVideo);
}

void detailsAndFrames(Run& run, const QString& work, const QString& clipFolder, const QString& file,
                      VideoDetails& details) {
    details = VideoFile::details(file);
    print(QStringLiteral("  details: %1×%2 · %3 · %4 · %5 · created %6")
              .arg(details.width)
              .arg(details.height)
              .arg(details.duration ? VideoFile::timeText(*details.duration) : QStringLiteral("?"))
              .arg(details.fpsText().value_or(QStringLiteral("?")))
              .arg(details.codec.value_or(QStringLiteral("?")))
              .arg(createdText(details.created)));
    // The clip is written with 2 s; the margin allows for the way frames and time scales round.
    run.check(QStringLiteral("length about 2 s"), details.duration && std::abs(*details.duration - 2.0) < 0.3);
    // The clip is written as 640 by 360 with a turn, so the size as shown has its sides swapped.
    run.check(QStringLiteral("size as shown (rotated)"), details.width == 360 && details.height == 640);
    run.check(QStringLiteral("frame rate"), details.fps && std::abs(*details.fps - 30.0) < 1.0);
    run.check(QStringLiteral("codec"), details.codec == std::optional<QString>(QStringLiteral("H.264")));
    run.check(QStringLiteral("no sound"), !details.hasAudio);

    const auto thumb = Decode::thumb(file, 400);
    run.check(QStringLiteral("thumbnail"), thumb.has_value());
    // Upright means taller than wide. The THM beside the clip holds plain text and no picture, so
    // the image has to come from the clip itself.
    run.check(QStringLiteral("thumbnail upright and within 400 px"),
              thumb && !thumb->isNull() && thumb->width() < thumb->height() &&
                  std::max(thumb->width(), thumb->height()) <= 400);
    const auto display = Decode::display(file, 2000);
    run.check(QStringLiteral("loupe frame"),
              display && !display->image.isNull() && display->source == DecodeSource::videoFrame && display->isFinal);
    const auto full = Decode::fullResolution(file);
    run.check(QStringLiteral("full-size frame matches the clip"),
              full && full->image.width() == 360 && full->image.height() == 640);
    bool lit = false;
    // The first 4 of 44 bins, the darkest, are left out. One later bin above 0.01 is enough to
    // show that the frame has content.
    if (display && !display->image.isNull()) {
        const QList<double> bins = Decode::histogram(display->image, 44);
        for (qsizetype i = 4; i < bins.size(); ++i)
            lit = lit || bins[i] > 0.01;
    }
    run.check(QStringLiteral("frame is not black"), lit);

    const QString shortClip = clipFolder + QStringLiteral("/SHORT.MP4");
    if (writeClip(shortClip, 0.4, 320, 240, false))
        run.check(QStringLiteral("clip shorter than a second still has a frame"),
                  Decode::thumb(shortClip, 200).has_value());
    // Removed at once, because sidecar() scans the card again and import() expects exactly three
    // shots on it.
    QFile::remove(shortClip);

    // Pixels and long edge must follow the turned size as well: 360 × 640 gives 640.
    const PhotoInfo info = Decode::info(file);
    run.check(QStringLiteral("info for the inspector"),
              info.video == std::optional(details) &&
                  info.pixels == std::optional<QString>(QStringLiteral("360 × 640")) &&
                  info.longEdge == std::optional(640));
    run.check(QStringLiteral("capture details readable"), PhotoMeta::read(file).first.captureDate == details.created);

    // Lies beside the card and not on it, so later scans and the import do not meet it.
    const QString bad = work + QStringLiteral("/BAD.MP4");
    writeText(bad, "not a movie");
    run.check(QStringLiteral("broken file gives no frame"),
              !Decode::thumb(bad, 200) && !VideoFile::details(bad).duration);
}

void sidecar(Run& run, const QString& card, const Photo& clip) {
    // Flag, stars and label are all set, so the comparison at the end covers each part of the
    // mark.
    const Mark mark{Flag::pick, 3, LabelColor::blue};
    (void)XMP::write(mark, clip.sidecarURL());
    ScanProgress progress;
    // A new scan is needed, as the earlier one was made before the sidecar existed. The sidecar
    // stays on the card, and import() expects it to be copied with the clip.
    const PhotoScanner::ScanResult again = PhotoScanner::scan(card, progress);
    const auto found = photoNamed(again.photos, QStringLiteral("C0001.MP4"));
    // A clip without a sidecar gives an empty text, which the following lines treat as not found.
    const QString file = found ? again.sidecars.value(found->key()) : QString();
    run.check(QStringLiteral("sidecar found next to the clip"), !file.isEmpty() && fileName(file) == u"C0001.xmp");
    const auto text = file.isEmpty() ? std::nullopt : XMP::readText(file);
    run.check(QStringLiteral("rating read back"), text && XMP::read(*text) == std::optional(mark));
}

// Works out names without moving a file. One taken name, C0001.MP4, must be enough to give the
// same suffix to all three files of the clip.
void renaming(Run& run, const QString& work, const Photo& clip) {
    const QString out = work + QStringLiteral("/out");
    QDir().mkpath(out);
    writeText(out + QStringLiteral("/C0001.MP4"), "other");
    const QString suffix = Finish::freeSuffix(clip.files, out, {});
    run.check(QStringLiteral("name clash gets a suffix"), suffix == u"-2");
    QSet<QString> names;
    for (const QString& f : clip.files)
        names.insert(Finish::name(f, suffix));
    run.check(QStringLiteral("suffix names"),
              names == QSet<QString>{QStringLiteral("C0001-2.MP4"), QStringLiteral("C0001-2M01.XML"),
                                     QStringLiteral("C0001-2.THM")});
}

// Must run after sidecar(), whose C0001.xmp is among the files expected in the copy.
void import(Run& run, const QString& work, const QString& card) {
    const QString imported = work + QStringLiteral("/imported");
    QDir().mkpath(imported);
    IngestOptions options;
    options.source = card;
    options.primary = imported;
    options.backup = std::nullopt;
    // Without a folder pattern the files land directly in the target, which the flat listing below
    // relies on.
    options.folderPattern = QString();
    // {name} stands for the original name, so the prefix goes in front of every file of a shot:
    // C0001M01.XML becomes shoot_C0001M01.XML.
    options.namePattern = QStringLiteral("shoot_{name}");
    options.skipExisting = true;
    options.verify = true;
    IngestProgress progress;
    const IngestResult result = Ingester::run(options, progress);
    QStringList listing = QDir(imported).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    listing.sort();
    print(QStringLiteral("  imported: ") + listing.join(QStringLiteral(", ")));
    // Counts shots, not files: the clip brings four files, the Live Photo two and the second clip
    // one.
    run.check(QStringLiteral("import copied 3 shots"), result.copied == 3 && result.failed.isEmpty());
    // Asks for the given names and lets others pass, so each group can be checked alone.
    const auto has = [&](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (!listing.contains(QLatin1String(n)))
                return false;
        return true;
    };
    run.check(QStringLiteral("import keeps the clip's side files together"),
              has({"shoot_C0001.MP4", "shoot_C0001M01.XML", "shoot_C0001.THM", "shoot_C0001.xmp"}));
    run.check(QStringLiteral("import keeps the Live Photo together"),
              has({"shoot_IMG_0001.JPG", "shoot_IMG_0001.MOV"}));
    ScanProgress scanned;
    const auto copies = PhotoScanner::scan(imported, scanned);
    const auto copy = photoNamed(copies.photos, QStringLiteral("shoot_C0001.MP4"));
    // Three are the clip, its XML and its THM. The sidecar is copied too, but a scan reports it
    // apart from the files.
    run.check(QStringLiteral("imported clip still has its side files"), copy && copy->files.size() == 3);
    IngestProgress secondProgress;
    // The same options and target again: with skipExisting, all three shots are found there and
    // none is copied.
    const IngestResult second = Ingester::run(options, secondProgress);
    run.check(QStringLiteral("second import skips everything"), second.copied == 0 && second.skipped == 3);
}

// Reads the named folder and prints times, with one check at the end. No time limit is set, since
// the speed depends on the clips and the machine.
void timing(Run& run, const QString& folder) {
    QElapsedTimer clock;
    clock.start();
    ScanProgress progress;
    const PhotoScanner::ScanResult scan = PhotoScanner::scan(folder, progress);
    QList<Photo> clips;
    for (const Photo& p : scan.photos)
        if (p.isVideo)
            clips.append(p);
    print(QStringLiteral("\n%1: %2 items, %3 clips, scanned in %4 ms")
              .arg(QFileInfo(folder).fileName())
              .arg(scan.photos.size())
              .arg(clips.size())
              .arg(ms(clock), 0, 'f', 0));
    // Stays true when the folder has no clips, so such a folder passes.
    bool allRead = true;
    // Stops after 40 clips to keep the run short on a full card. The type is given because the
    // size and the literal differ in type.
    for (qsizetype i = 0; i < std::min<qsizetype>(clips.size(), 40); ++i) {
        const Photo& clip = clips[i];
        QElapsedTimer t;
        t.start();
        const VideoDetails d = VideoFile::details(clip.displayURL);
        const double detailsMs = ms(t);
        // Restarted before each reading, so the time of one does not run into the next.
        t.restart();
        const auto thumb = Decode::thumb(clip.displayURL, 400);
        const double thumbMs = ms(t);
        t.restart();
        const auto display = Decode::display(clip.displayURL, 2560);
        const double loupeMs = ms(t);
        // All three are needed: a clip with a length but no frame counts as failed, and its line
        // says which picture is missing.
        const bool ok = thumb && display && d.duration;
        allRead = allRead && ok;
        print(QStringLiteral("  %1 | %2×%3 %4 %5 %6 | %7 | details %8 ms, thumb %9 ms%10, loupe %11 ms%12 | files: %13")
                  .arg(clip.name)
                  .arg(d.width)
                  .arg(d.height)
                  .arg(d.duration ? VideoFile::timeText(*d.duration) : QStringLiteral("?"))
                  .arg(d.fpsText().value_or(QStringLiteral("?")))
                  .arg(d.codec.value_or(QStringLiteral("?")))
                  .arg(VideoFile::camera(d).value_or(QStringLiteral("no camera")))
                  .arg(detailsMs, 0, 'f', 0)
                  .arg(thumbMs, 0, 'f', 0)
                  .arg(thumb ? QString() : QStringLiteral(" FAILED"))
                  .arg(loupeMs, 0, 'f', 0)
                  .arg(display ? QString() : QStringLiteral(" FAILED"))
                  .arg(fileNames(clip.files).join(QStringLiteral(", "))));
    }
    run.check(QStringLiteral("every clip in the folder has details and a frame"), allRead);
}

// Every way out of videoTest() goes through here, so the work folder is removed after an early
// stop too. Such a stop passes false as result, which fails the run whatever the counters say.
bool end(const Run& run, const QString& work, const QElapsedTimer& clock, bool result) {
    QDir(work).removeRecursively();
    print(QStringLiteral("\n%1 passed, %2 failed (%3 s)")
              .arg(run.passed)
              .arg(run.failed)
              .arg(double(clock.elapsed()) / 1000.0, 0, 'f', 1));
    return result && run.failed == 0;
}

}  // namespace

// Returns the argument after --videotest, or nothing when it is the last one or another option
// follows: "--videotest /clips" gives /clips, "--videotest --quiet" gives none.
std::optional<QString> videoTestFolder(const QStringList& arguments) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--videotest"));
    if (at < 0 || at + 1 >= arguments.size() || arguments[at + 1].startsWith(QLatin1String("--")))
        return std::nullopt;
    return arguments[at + 1];
}

bool videoTest(const QStringList& arguments) {
    QElapsedTimer clock;
    clock.start();
    Run run;
    // A new random name for each run, so two runs at the same time do not share files or delete
    // each other's.
    const QString work =
        QDir::tempPath() + QStringLiteral("/kelvo-videotest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString card = work + QStringLiteral("/card");
    const QString clipFolder = card + QStringLiteral("/CLIP");
    QDir().mkpath(clipFolder);
    // Comes before the first use of the application's own classes, so the run works on its own
    // settings. If that cannot be had, nothing else is tried.
    if (!CheckSupport::useOwnFolders(work)) {
        run.check(QStringLiteral("own settings store"), false);
        return end(run, work, clock, false);
    }

    textsAndNames(run);

    const QString clipFile = clipFolder + QStringLiteral("/C0001.MP4");
    // The other clips on the card are copies of this one, so without it there is nothing left to
    // check.
    const bool written = writeClip(clipFile, 2, 640, 360, true);
    run.check(QStringLiteral("test clip written"), written);
    if (!written)
        return end(run, work, clock, false);

    // The root element alone will do here, as the pairing checked below goes by file name.
    writeText(clipFolder + QStringLiteral("/C0001M01.XML"), "<NonRealTimeMeta/>");
    writeText(clipFolder + QStringLiteral("/C0001.THM"), "thumb");
    // Has no C0009 clip beside it: the scan must leave it out instead of making an item of it.
    writeText(clipFolder + QStringLiteral("/C0009M01.XML"), "<NonRealTimeMeta/>");
    writeJPEG(clipFolder + QStringLiteral("/IMG_0001.JPG"));
    QFile::copy(clipFile, clipFolder + QStringLiteral("/IMG_0001.MOV"));
    QFile::copy(clipFile, clipFolder + QStringLiteral("/MVI_0002.MOV"));

    ScanProgress progress;
    const PhotoScanner::ScanResult scan = PhotoScanner::scan(card, progress);
    scanChecks(run, scan, progress);
    const auto clip = photoNamed(scan.photos, QStringLiteral("C0001.MP4"));
    if (!clip)
        return end(run, work, clock, false);

    VideoDetails details;
    detailsAndFrames(run, work, clipFolder, clip->displayURL, details);
    // Keep this before import(), which copies the sidecar written here.
    sidecar(run, card, *clip);
    renaming(run, work, *clip);
    import(run, work, card);
    // Comes last and needs a folder in the arguments; without one, the run ends after the checks
    // on its own card.
    if (const auto folder = videoTestFolder(arguments))
        timing(run, *folder);
    return end(run, work, clock, true);
}

}  // namespace Benchmark
