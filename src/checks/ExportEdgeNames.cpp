// --exportedge: how exported files are named and sized, the size limit, name
// clashes, the originals' own folder, and sources or destinations that fail.

#include "checks/ExportEdgeRun.h"

#include "export/ExportSettings.h"
#include "export/PhotoExporter.h"
#include "model/PhotoScanner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace ExportEdgeTest {

namespace {

// Gives 0 when the path does not lead to a regular file.
qint64 fileSize(const QString& file) {
    const QFileInfo info(file);
    return info.isFile() ? info.size() : 0;
}

// Absent means the file could not be opened, which is kept apart from an empty file.
std::optional<QByteArray> bytesOf(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

// Used for the detail of a row, where a dash stands for an export that gave no file.
QString nameOf(const std::optional<QString>& file) {
    return file ? QFileInfo(*file).fileName() : QStringLiteral("-");
}

// Sets names at the edge of the usual 255-byte limit for a file name. The ASCII name is 251 + 4 =
// 255 bytes. The CJK one has only 87 characters, but 83 of them take three bytes in UTF-8, so it
// is 249 + 4 = 253 bytes. Code that counted characters instead of bytes would handle the first and
// fail on the second.
void longNames(EdgeRun& run) {
    const QString ascii = QString(251, QLatin1Char('a')) + QStringLiteral(".jpg");
    const QString cjk = QString(83, QChar(0x5199)) + QStringLiteral(".jpg");
    for (const QString& name : {ascii, cjk})
        write(quadrants(60, 40), run.src + QLatin1Char('/') + name, ImageType::jpeg, 1);
    // run.scanned was filled before these two files existed, so they need a fresh scan. The result
    // stays local and run.scanned is left as it was.
    const QList<Photo> second = PhotoScanner::scan(run.src).photos;

    const QList<std::pair<QString, QString>> cases = {{QStringLiteral("ASCII"), ascii}, {QStringLiteral("CJK"), cjk}};
    for (const auto& [kind, name] : cases) {
        std::optional<Photo> photo;
        for (const Photo& p : second)
            if (p.name == name) {
                photo = p;
                break;
            }
        if (!photo) {
            run.check(QStringLiteral("long ") + kind + QStringLiteral(" name scanned"), false);
            continue;
        }
        for (const ExportFormat format : available({ExportFormat::jpeg, ExportFormat::heic, ExportFormat::tiff})) {
            ExportOptions o = baseOptions();
            o.format = format;
            // No base name is given, so the export has to work from the photo's own long name.
            const auto first = run.exportTo(photo, o, run.out, std::nullopt);
            // The same export again meets the file just written. The base options number a clash,
            // and the number has no room in a name this long unless the stem is cut. The check
            // wants two different paths and a second name below 256 bytes.
            const auto again = run.exportTo(photo, o, run.out, std::nullopt);
            const qsizetype bytes = again ? QFileInfo(*again).fileName().toUtf8().size() : 0;
            run.check(QStringLiteral("long ") + kind + QStringLiteral(" name → ") + ExportFormats::title(format) +
                          QStringLiteral(", twice"),
                      first && again && *first != *again && bytes < 256, QStringLiteral("%1 bytes").arg(bytes));
        }
    }
}

// Tries resize values at and beyond their useful range. The samples are tiny.jpg with 10×10 px and
// noisy.jpg with 4000×3000 px, and the size is read back from the written file.
void sizes(EdgeRun& run) {
    const auto tiny = run.photo(QStringLiteral("tiny.jpg"));
    const auto noisy = run.photo(QStringLiteral("noisy.jpg"));

    ExportOptions o = baseOptions();
    o.resize = ExportResize::longEdge;
    o.longEdge = 3000;
    if (const auto file = run.exportTo(tiny, o, run.out, QStringLiteral("tiny-3000"))) {
        const QSize s = storedSize(*file);
        run.check(QStringLiteral("tiny image not enlarged"), s == QSize(10, 10), pair(s));
    }

    o = baseOptions();
    o.resize = ExportResize::percent;
    // 1% of 10 px is 0.1 px, which would round to an empty picture; the result must be held at one
    // pixel.
    o.percent = 1;
    if (const auto file = run.exportTo(tiny, o, run.out, QStringLiteral("tiny-1pct"))) {
        const QSize s = storedSize(*file);
        run.check(QStringLiteral("1% of 10 px is 1 px"), std::max(s.width(), s.height()) == 1, pair(s));
    }

    o.percent = 500;
    if (const auto file = run.exportTo(noisy, o, run.out, QStringLiteral("noisy-500pct"))) {
        const QSize s = storedSize(*file);
        run.check(QStringLiteral("500% is capped at 100%"), s == QSize(4000, 3000), pair(s));
    }

    // The percentage is still 500 here, but the resize mode now selects the long edge, so only the
    // 0 counts. Held at the minimum of 16, the longer side of the 4000×3000 photo must come out at
    // 16 px.
    o.resize = ExportResize::longEdge;
    o.longEdge = 0;
    if (const auto file = run.exportTo(noisy, o, run.out, QStringLiteral("noisy-edge0"))) {
        const QSize s = storedSize(*file);
        run.check(QStringLiteral("long edge 0 becomes the minimum (16 px)"), std::max(s.width(), s.height()) == 16,
                  pair(s));
    }
}

// The export of noisy.jpg within a byte limit, called directly so that the
// outcome's over-limit flag is seen.
struct Limited {
    // Absent when the sample was not scanned, the export failed, or it ended without a written
    // file.
    std::optional<ExportOutcome> outcome;
};

// Asks for full quality at the original size, the most costly setting for a noisy picture. The
// limit can then be met only if the exporter itself gives up quality or pixels.
Limited limited(const EdgeRun& run, ExportFormat format, qint64 limit, const QString& base) {
    const auto noisy = run.photo(QStringLiteral("noisy.jpg"));
    if (!noisy)
        return {};
    ExportOptions o = baseOptions();
    o.format = format;
    o.quality = 1.0;
    o.resize = ExportResize::original;
    o.maxBytes = limit;
    const ExportResult r = PhotoExporter::exportPhoto(*noisy, run.out, base, o, std::nullopt, std::nullopt, {});
    if (!r.ok() || r.value().kind != ExportOutcome::Kind::written)
        return {};
    return {r.value()};
}

void limits(EdgeRun& run) {
    const Limited jpeg = limited(run, ExportFormat::jpeg, 150000, QStringLiteral("noisy-150k"));
    if (!jpeg.outcome) {
        run.check(QStringLiteral("150 kB limit export"), false);
    } else {
        const qint64 bytes = fileSize(jpeg.outcome->url);
        // The exporter's own flag and the size on disk must agree: the flag alone would not show a
        // file that is larger than reported. The limit is in plain bytes, so 150 kB is 150000 and
        // not 153600. The row also prints the pixel size, which shows whether the picture was made
        // smaller.
        run.check(QStringLiteral("150 kB limit on a noisy 4000 px photo"), !jpeg.outcome->overLimit && bytes <= 150000,
                  QStringLiteral("%1 bytes, ").arg(bytes) + pair(storedSize(jpeg.outcome->url)));
    }
    // HEIC is tested only where this machine can write it, and with a tighter limit than JPEG.
    if (ExportFormats::isAvailable(ExportFormat::heic)) {
        const Limited heic = limited(run, ExportFormat::heic, 100000, QStringLiteral("noisy-100k"));
        if (heic.outcome) {
            const qint64 bytes = fileSize(heic.outcome->url);
            run.check(QStringLiteral("100 kB HEIC limit"), !heic.outcome->overLimit && bytes <= 100000,
                      QStringLiteral("%1 bytes, ").arg(bytes) + pair(storedSize(heic.outcome->url)));
        }
    }
}

// Covers three ways to a name: the photo's own, a folder name typed by the user and a rename
// prefix. Harmless letters, dashes and brackets must survive, while characters with a meaning in
// paths must be replaced.
void safeNames(EdgeRun& run) {
    ExportOptions png = baseOptions();
    png.format = ExportFormat::png;
    if (const auto file =
            run.exportTo(run.photo(QStringLiteral("Čebelnjak – škrjanček (1).jpg")), png, run.out, std::nullopt)) {
        const QString name = QFileInfo(*file).fileName();
        run.check(QStringLiteral("unicode name kept"), name == QStringLiteral("Čebelnjak – škrjanček (1).png"), name);
    } else {
        run.check(QStringLiteral("unicode name export"), false);
    }

    // `..` would lead to the parent folder, so it becomes `Export`. In ` a/b ` the outer spaces go
    // and the slash turns into a dash, so that one name cannot create two levels.
    bool safe = ExportSettings::safeFolderName(QStringLiteral("..")) == QLatin1String("Export");
    safe = safe && ExportSettings::safeFolderName(QStringLiteral(" a/b ")) == QLatin1String("a-b");
    const QString client = ExportSettings::safeFolderName(QStringLiteral("Client: Ves"));
    safe = safe && client == QLatin1String("Client- Ves");
    run.check(QStringLiteral("folder name '..' is made safe"), safe, client);

    ExportOptions prefixed = baseOptions();
    prefixed.renamePrefix = QStringLiteral("Poroka/Ves:Lun");
    prefixed.startNumber = 1;
    // With a prefix the photo's own name plays no part; an empty scan still
    // names a file.
    const QString base = prefixed.baseName(run.scanned.isEmpty() ? Photo{} : run.scanned.first(), 0, 3);
    // The slash and the colon of `Poroka/Ves:Lun` both become dashes, and the first photo with a
    // start number of 1 gets the ending `-001`.
    run.check(QStringLiteral("prefix is made safe for file names"), base == QLatin1String("Poroka-Ves-Lun-001"), base);
}

// Replace may overwrite the result of an earlier run, but neither a file from the same run nor an
// original. The steps build on each other: the first export must be there before the second can
// clash with it, and the third repeats the first.
void clashes(EdgeRun& run) {
    const QString same = run.out + QStringLiteral("/same");
    QDir().mkpath(same);
    ExportOptions replace = baseOptions();
    replace.ifExists = ExportConflict::replace;
    QSet<QString> protectedPaths;
    const auto a =
        run.exportTo(run.photo(QStringLiteral("IMG_1.jpg"), QStringLiteral("a")), replace, same, std::nullopt);
    // Marks the first export as made in this run. Without this key the Replace rule would let the
    // second IMG_1.jpg overwrite it.
    if (a)
        protectedPaths.insert(PhotoExporter::protectedKey(*a));
    const auto b = run.exportTo(run.photo(QStringLiteral("IMG_1.jpg"), QStringLiteral("b")), replace, same,
                                std::nullopt, protectedPaths);
    // The sources differ in shape, 300×200 against 200×300, so the sizes show that each file still
    // holds its own picture and not just that two names exist.
    run.check(QStringLiteral("same name from two folders: both kept"),
              a && b && *a != *b && storedSize(*a) == QSize(300, 200) && storedSize(*b) == QSize(200, 300),
              nameOf(a) + QStringLiteral(", ") + nameOf(b));

    // This call passes no protected paths, as a new run would start, so the file from before may
    // be replaced and the path must be the same as the first time.
    const auto c =
        run.exportTo(run.photo(QStringLiteral("IMG_1.jpg"), QStringLiteral("a")), replace, same, std::nullopt);
    run.check(QStringLiteral("a later run with Replace replaces the earlier export"), c == a, nameOf(c));

    const QString original = run.src + QStringLiteral("/a/IMG_1.jpg");
    // The original's bytes are read once before the loop, so a change made under one rule would
    // also show in the rows that follow.
    const auto before = bytesOf(original);
    const QList<std::pair<ExportConflict, QString>> rules = {{ExportConflict::number, QStringLiteral("number")},
                                                             {ExportConflict::replace, QStringLiteral("replace")},
                                                             {ExportConflict::skip, QStringLiteral("skip")}};
    for (const auto& [rule, word] : rules) {
        ExportOptions o = baseOptions();
        // A 50 px result cannot equal the 300×200 original, so an overwrite is sure to show in the
        // byte comparison.
        o.resize = ExportResize::longEdge;
        o.longEdge = 50;
        o.ifExists = rule;
        const auto file = run.exportTo(run.photo(QStringLiteral("IMG_1.jpg"), QStringLiteral("a")), o,
                                       run.src + QStringLiteral("/a"), std::nullopt);
        const auto after = bytesOf(original);
        // exportTo gives a path only for a written file. The Skip rule is therefore also expected
        // to produce a new file beside the original, not to pass over the photo.
        run.check(
            QStringLiteral("export into the originals' folder (") + word + QStringLiteral(") keeps the original"),
            after == before && file && QFileInfo(*file).absoluteFilePath() != QFileInfo(original).absoluteFilePath(),
            nameOf(file));
    }
}

void failures(EdgeRun& run) {
    if (const auto damaged = run.photo(QStringLiteral("damaged.jpg"))) {
        // Calls the exporter directly, because exportTo turns every failure into an absent path
        // and the error text is wanted for the row.
        const ExportResult r =
            PhotoExporter::exportPhoto(*damaged, run.out, std::nullopt, baseOptions(), std::nullopt, std::nullopt, {});
        run.check(QStringLiteral("damaged file reports an error"), !r.ok(), r.ok() ? QString() : r.error().text);
    }

    const QString locked = run.work + QStringLiteral("/locked");
    QDir().mkpath(locked);
    // Permission bits do not hold for the superuser: the write would succeed
    // and both rows would fail for a reason that says nothing of the engine.
    if (::geteuid() == 0) {
        run.note(QStringLiteral("read-only folder rows skipped: running as root, to whom permissions do not apply"));
        return;
    }
    // Read and search rights remain, so the folder can still be entered and listed, but no file
    // can be created in it.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::ExeOther);
    if (const auto tiny = run.photo(QStringLiteral("tiny.jpg"))) {
        const ExportResult r =
            PhotoExporter::exportPhoto(*tiny, locked, std::nullopt, baseOptions(), std::nullopt, std::nullopt, {});
        run.check(QStringLiteral("read-only folder reports an error"), !r.ok(), r.ok() ? QString() : r.error().text);
    }
    // Gives the owner write access again, so that the work folder can be emptied or deleted later.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    // Hidden and system entries are listed too, since a temporary file may have a name that begins
    // with a dot.
    const QStringList left =
        QDir(locked).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    run.check(QStringLiteral("no half-written file left behind"), left.isEmpty(), left.join(QStringLiteral(", ")));
}

}  // namespace

// Needs the samples on disk and run.scanned filled, because the steps find their photos through
// run.photo.
void nameChecks(EdgeRun& run) {
    longNames(run);
    sizes(run);
    limits(run);
    safeNames(run);
    clashes(run);
    failures(run);
}

}  // namespace ExportEdgeTest
