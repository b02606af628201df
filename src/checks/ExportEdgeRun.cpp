// The --exportedge mode: its work folder and sample files, and the checks on
// orientation, colour and transparency. The name, size and frame checks
// follow in their own files, in the same run.

#include "checks/ExportEdgeRun.h"

#include "checks/ExportMatrix.h"
#include "checks/OwnFolders.h"
#include "export/PhotoExporter.h"
#include "model/PhotoScanner.h"

#include <QColorSpace>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QRandomGenerator>

#include <cstdio>

namespace ExportEdgeTest {

// ------------------------------------------------------------ shared

void EdgeRun::check(const QString& name, bool pass, const QString& detail) {
    // Prints one row and counts it. The counts decide the result of the whole mode, so a check
    // that should matter has to pass through here; the detail is printed for passed rows as well.
    QString line = (pass ? QStringLiteral("PASS ") : QStringLiteral("FAIL ")) + name;
    if (!detail.isEmpty())
        line += QStringLiteral("  (") + detail + QLatin1Char(')');
    std::printf("%s\n", line.toUtf8().constData());
    // Flushed after each row, so the rows up to that point are not lost if a later export crashes.
    std::fflush(stdout);
    (pass ? passed : failed) += 1;
}

// For remarks that are neither a pass nor a failure: the counters stay as they are.
void EdgeRun::note(const QString& text) const {
    std::printf("  %s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

// The name alone is not enough, since IMG_1.jpg exists in both `a` and `b`. The comparison is
// exact, and a photo that the scan did not list is absent.
std::optional<Photo> EdgeRun::photo(const QString& name, const QString& folder) const {
    for (const Photo& p : scanned)
        if (p.name == name && p.folder == folder)
            return p;
    return std::nullopt;
}

// Folds a missing photo, a failed export and an outcome other than written into one absent result,
// so callers can pass run.photo(...) straight in and test once. Where the error text or the
// over-limit flag matters, PhotoExporter is called directly instead.
std::optional<QString> EdgeRun::exportTo(const std::optional<Photo>& photo, const ExportOptions& options,
                                         const QString& folder, const std::optional<QString>& baseName,
                                         const QSet<QString>& protectedPaths) const {
    if (!photo)
        return std::nullopt;
    const ExportResult r =
        PhotoExporter::exportPhoto(*photo, folder, baseName, options, std::nullopt, std::nullopt, protectedPaths);
    if (!r.ok() || r.value().kind != ExportOutcome::Kind::written)
        return std::nullopt;
    return r.value().url;
}

// The common starting point: a check changes only the options it is about. Each field is set here
// so that the rows do not depend on the defaults of ExportOptions.
ExportOptions baseOptions() {
    ExportOptions o;
    o.format = ExportFormat::jpeg;
    o.quality = 0.88;
    o.resize = ExportResize::original;
    // The long edge and the percentage have no effect while the resize mode is original; a check
    // that switches the mode sets its own value too.
    o.longEdge = 3000;
    o.percent = 50;
    o.metadata = ExportMetadata::all;
    o.renamePrefix = std::nullopt;
    o.startNumber = 1;
    o.developRAW = false;
    o.maxBytes = std::nullopt;
    // Numbering keeps earlier files, so repeated exports into the shared output folder do not
    // overwrite one another.
    o.ifExists = ExportConflict::number;
    o.frame = std::nullopt;
    return o;
}

// A property that is missing reads as 0, so an unreadable file gives 0×0 and fails the size
// comparisons without a special case.
QSize storedSize(const QString& file) {
    const QVariantMap p = ExportMatrix::props(file);
    return {p.value(QStringLiteral("PixelWidth")).toInt(), p.value(QStringLiteral("PixelHeight")).toInt()};
}

QString triple(const RGB& c) {
    return QStringLiteral("(%1, %2, %3)").arg(c.red).arg(c.green).arg(c.blue);
}

QString pair(const QSize& s) {
    return QStringLiteral("(%1, %2)").arg(s.width()).arg(s.height());
}

// Keeps the given order and drops formats that cannot be written on this machine, so their rows
// are left out and do not count as failures.
QList<ExportFormat> available(std::initializer_list<ExportFormat> formats) {
    QList<ExportFormat> list;
    for (const ExportFormat f : formats)
        if (ExportFormats::isAvailable(f))
            list << f;
    return list;
}

namespace {

// These three tests accept a range instead of the exact colour, because lossy compression and
// colour conversion shift the values. (230, 40, 35) still counts as red, while (200, 120, 40) does
// not.
bool isRed(const RGB& c) {
    return c.red > 180 && c.green < 90 && c.blue < 90;
}
bool isGreen(const RGB& c) {
    return c.green > 180 && c.red < 110 && c.blue < 110;
}
bool isBlue(const RGB& c) {
    return c.blue > 180 && c.red < 90 && c.green < 110;
}

// A Boolean property; anything else (missing, another kind) counts as false.
bool flagProperty(const QString& file, const char* key) {
    const QVariant v = ExportMatrix::props(file).value(QLatin1String(key));
    // The type is tested first because toBool() would also turn a non-zero number into true.
    return v.typeId() == QMetaType::Bool && v.toBool();
}

// ------------------------------------------------------------ sample files

void writeSamples(const EdgeRun& run) {
    const QString src = run.src;
    // The picture is 400×600 when seen upright; store() prepares the pixels for the orientation
    // that is then written with them. In the EXIF numbering 1 is upright, 2 mirrored, 3 turned by
    // half, and 6 and 8 are the quarter turns, where width and height change places.
    for (const int value : {1, 2, 3, 6, 8})
        write(store(quadrants(400, 600), value), src + QStringLiteral("/orient%1.jpg").arg(value), ImageType::jpeg,
              value);
    write(cmyk(), src + QStringLiteral("/cmyk.jpg"), ImageType::jpeg, 1);

    QImage gray(400, 300, QImage::Format_Grayscale8);
    // 0.2 of full scale is 51 of 255, dark enough that colourChecks can ask for a value below 80.
    gray.fill(QColor::fromRgbF(0.2f, 0.2f, 0.2f));
    write(gray, src + QStringLiteral("/gray.jpg"), ImageType::jpeg, 1);

    write(p3Wide16(), src + QStringLiteral("/p3-16bit.tif"), ImageType::tiff, 1);

    QImage transparent(400, 300, QImage::Format_RGBA8888_Premultiplied);
    transparent.setColorSpace(QColorSpace(QColorSpace::SRgb));
    // A new QImage has undefined pixels, so the clearing has to come before the painting.
    transparent.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is written; a painter must not be
        // active on an image that is used elsewhere.
        QPainter painter(&transparent);
        painter.fillRect(QRect(200, 150, 200, 150), QColor(255, 0, 0));  // the bottom-right quarter
    }
    write(transparent, src + QStringLiteral("/transparent.png"), ImageType::png, 1);

    write(quadrants(10, 10), src + QStringLiteral("/tiny.jpg"), ImageType::jpeg, 1);
    // Noise compresses badly, which makes this file a hard case for the byte limits in the name
    // checks.
    write(noise(4000, 3000), src + QStringLiteral("/noisy.jpg"), ImageType::jpeg, 1);
    write(quadrants(300, 200), src + QStringLiteral("/Čebelnjak – škrjanček (1).jpg"), ImageType::jpeg, 1);
    // The two IMG_1.jpg files share a name but differ in shape, so an export can be traced back to
    // its source by its size.
    write(quadrants(300, 200), src + QStringLiteral("/a/IMG_1.jpg"), ImageType::jpeg, 1);
    write(quadrants(200, 300), src + QStringLiteral("/b/IMG_1.jpg"), ImageType::jpeg, 1);

    // The buffer starts uninitialized and is then filled completely with random bytes. The name
    // ends in .jpg but the content is no image, so the file tests how a failed decode is reported.
    QByteArray damaged(5000, Qt::Uninitialized);
    for (char& b : damaged)
        b = char(QRandomGenerator::system()->bounded(256));
    QFile f(src + QStringLiteral("/damaged.jpg"));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(damaged);
}

// ------------------------------------------------------------ orientation, colour, transparency

void orientationChecks(EdgeRun& run) {
    for (const int value : {1, 2, 3, 6, 8}) {
        const auto source = run.photo(QStringLiteral("orient%1.jpg").arg(value));
        for (const ExportFormat format :
             available({ExportFormat::jpeg, ExportFormat::heic, ExportFormat::png, ExportFormat::tiff})) {
            const QString title = ExportFormats::title(format);
            const QString head = QStringLiteral("orientation %1 → ").arg(value) + title;
            ExportOptions o = baseOptions();
            o.format = format;
            const auto file = run.exportTo(
                source, o, run.out, QStringLiteral("orient%1-").arg(value) + ExportFormats::fileExtension(format));
            if (!file) {
                run.check(head + QStringLiteral(" written"), false);
                continue;
            }
            const QSize size = storedSize(*file);
            // The tag as written: a HEIF reader has already turned the picture.
            const QVariantMap written = ExportMatrix::props(*file);
            // Looks in the TIFF group first and falls back to the top-level entry. If the group is
            // missing, toMap() gives an empty map and the fallback is used.
            const QVariant tagValue =
                written.value(QStringLiteral("{TIFF}"))
                    .toMap()
                    .value(QStringLiteral("Orientation"), written.value(QStringLiteral("Orientation")));
            // No tag means upright, which is the same as 1.
            const int tag = tagValue.isValid() ? tagValue.toInt() : 1;
            const Corners c = corners(*file);
            // Size, tag and colours are needed together. Turned pixels with an old tag of 6 would
            // be turned twice by a viewer, and unturned pixels with a tag of 1 would lie on their
            // side. Three different corner colours also tell a mirrored picture from a turned one,
            // which the size cannot do.
            run.check(
                head + QStringLiteral(" upright"),
                size == QSize(400, 600) && tag == 1 && isRed(c.topLeft) && isGreen(c.topRight) && isBlue(c.bottomLeft),
                QStringLiteral("%1x%2 tag %3 TL ").arg(size.width()).arg(size.height()).arg(tag) + triple(c.topLeft) +
                    QStringLiteral(" TR ") + triple(c.topRight) + QStringLiteral(" BL ") + triple(c.bottomLeft));
        }
    }
}

// Each source has a colour form other than plain 8-bit sRGB, and each result must carry an sRGB
// profile. The corner colour is tested as well, because a new profile on unconverted values would
// show wrong colours.
void colourChecks(EdgeRun& run) {
    const ExportOptions base = baseOptions();
    if (const auto file = run.exportTo(run.photo(QStringLiteral("cmyk.jpg")), base, run.out, std::nullopt)) {
        const RGB tl = corners(*file).topLeft;
        const QString name = profile(*file);
        run.check(QStringLiteral("CMYK → sRGB JPEG"), isRed(tl) && name.contains(QLatin1String("sRGB")),
                  triple(tl) + QLatin1Char(' ') + name);
    } else {
        run.check(QStringLiteral("CMYK export"), false);
    }

    for (const ExportFormat format : available({ExportFormat::jpeg, ExportFormat::heic, ExportFormat::png})) {
        ExportOptions o = base;
        o.format = format;
        const QString head = QStringLiteral("grayscale → ") + ExportFormats::title(format);
        const auto file = run.exportTo(run.photo(QStringLiteral("gray.jpg")), o, run.out,
                                       QStringLiteral("gray-") + ExportFormats::fileExtension(format));
        if (!file) {
            run.check(head, false);
            continue;
        }
        const RGB tl = corners(*file).topLeft;
        const QString name = profile(*file);
        // Neutral means that red and green differ by less than 6. The source grey is 51, so the
        // limit of 80 leaves some room but catches a picture that became clearly lighter.
        run.check(head, name.contains(QLatin1String("sRGB")) && std::abs(tl.red - tl.green) < 6 && tl.red < 80,
                  triple(tl) + QLatin1Char(' ') + name);
    }

    if (const auto file = run.exportTo(run.photo(QStringLiteral("p3-16bit.tif")), base, run.out, std::nullopt)) {
        const RGB tl = corners(*file).topLeft;
        const QString name = profile(*file);
        const QVariant depth = ExportMatrix::props(*file).value(QStringLiteral("Depth"));
        bool whole = false;
        const int bits = depth.toInt(&whole);
        // Only a depth that reads as a whole number other than 8 counts against the file: 16
        // fails, while a missing entry or a text does not. The profile and the colour must hold in
        // either case.
        const bool eightBit = !depth.isValid() || depth.typeId() == QMetaType::QString || !whole || bits == 8;
        run.check(QStringLiteral("16-bit Display P3 TIFF → 8-bit sRGB JPEG"),
                  name.contains(QLatin1String("sRGB")) && eightBit && isGreen(tl),
                  triple(tl) + QLatin1Char(' ') + name);
    } else {
        run.check(QStringLiteral("16-bit P3 export"), false);
    }
}

// The source is clear except for its red bottom-right quarter. That corner must stay red in every
// format, while the top-left corner shows what became of the transparent part.
void transparencyChecks(EdgeRun& run) {
    for (const ExportFormat format :
         available({ExportFormat::jpeg, ExportFormat::heic, ExportFormat::png, ExportFormat::tiff})) {
        ExportOptions o = baseOptions();
        o.format = format;
        const QString title = ExportFormats::title(format);
        const auto file = run.exportTo(run.photo(QStringLiteral("transparent.png")), o, run.out,
                                       QStringLiteral("transparent-") + ExportFormats::fileExtension(format));
        if (!file) {
            run.check(QStringLiteral("transparent → ") + title, false);
            continue;
        }
        const bool alpha = flagProperty(*file, "HasAlpha");
        const Corners c = corners(*file);
        const bool jpeg = format == ExportFormat::jpeg;
        // JPEG cannot store transparency, so the clear part has to become white and no alpha may
        // be reported. The white may fall to 246 per channel because of lossy compression. For the
        // other formats it is enough that the alpha channel is still there.
        const bool pass =
            isRed(c.bottomRight) &&
            (jpeg ? !alpha && c.topLeft.red >= 246 && c.topLeft.green >= 246 && c.topLeft.blue >= 246 : alpha);
        run.check(QStringLiteral("transparent PNG → ") + title +
                      (jpeg ? QStringLiteral(" on white") : QStringLiteral(" keeps transparency")),
                  pass,
                  QStringLiteral("alpha ") + (alpha ? QStringLiteral("true") : QStringLiteral("false")) +
                      QStringLiteral(" TL ") + triple(c.topLeft) + QStringLiteral(" BR ") + triple(c.bottomRight));
    }

    // The opposite case: an opaque photo must not gain an alpha channel just because PNG could
    // hold one.
    ExportOptions png = baseOptions();
    png.format = ExportFormat::png;
    if (const auto file = run.exportTo(run.photo(QStringLiteral("tiny.jpg")), png, run.out, QStringLiteral("tiny-png")))
        run.check(QStringLiteral("opaque photo → PNG has no alpha channel"), !flagProperty(*file, "HasAlpha"));
}

}  // namespace

// ------------------------------------------------------------ the mode

bool run(const QStringList& arguments) {
    // The folder is required. Without it the usage line is printed and the mode counts as failed,
    // so the exit status is 1.
    const qsizetype at = arguments.indexOf(QStringLiteral("--exportedge"));
    if (at < 0 || at + 1 >= arguments.size()) {
        std::printf("usage: Kelvo --exportedge <work folder>\n");
        return false;
    }
    // Nothing is written until the folder has been claimed; a refusal ends the mode with the
    // reason in the output.
    const Result<QString> claimed = claimWorkFolder(arguments[at + 1], QStringLiteral("--exportedge"), {});
    if (!claimed.ok()) {
        std::printf("FAIL work folder: %s\n", claimed.error().text.toUtf8().constData());
        return false;
    }
    const QString work = claimed.value();
    // Nothing here should read the user's settings, but the engine's
    // helpers may; they read the mode's own.
    if (!CheckSupport::useOwnFolders(work)) {
        std::printf("FAIL own settings folder\n");
        return false;
    }

    EdgeRun edge;
    edge.work = work;
    edge.src = edge.work + QStringLiteral("/src");
    edge.out = edge.work + QStringLiteral("/out");
    // The folders have to exist before writeSamples, since opening a file for writing does not
    // create its parent folders. mkpath also makes `src` on the way to `src/a`.
    for (const QString& d : {edge.src + QStringLiteral("/a"), edge.src + QStringLiteral("/b"), edge.out})
        QDir().mkpath(d);

    writeSamples(edge);
    // The scan must follow the writing of the samples, because run.photo searches only this list.
    // Files added later, such as the long names, are not in it.
    edge.scanned = PhotoScanner::scan(edge.src).photos;
    std::printf("Scanned %d source files\n", int(edge.scanned.size()));
    std::fflush(stdout);

    // All groups write into the same output folder and add to the same counters, so the totals
    // below cover the whole run.
    orientationChecks(edge);
    colourChecks(edge);
    transparencyChecks(edge);
    nameChecks(edge);
    frameChecks(edge);

    std::printf("\n%d passed, %d failed · files in %s\n", edge.passed, edge.failed, edge.work.toUtf8().constData());
    std::fflush(stdout);
    // A single failed row makes the mode fail. Notes and formats that were left out do not count.
    return edge.failed == 0;
}

}  // namespace ExportEdgeTest
