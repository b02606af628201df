// Judging a written export file: its displayed size, a small colour
// fingerprint to compare it with its source, and the fixed list of rules
// the export checks apply to it.

#include "checks/ExportMatrix.h"
#include "export/CSVList.h"
#include "imaging/ImageDecoding.h"

#include <QColorSpace>
#include <QFileInfo>
#include <QPainter>

#include <cmath>
#include <cstdlib>

namespace ExportMatrix {

namespace {

// Text is refused even when it reads as a number, because QVariant would convert "6" to 6. Such a
// value, like a missing key, gives the fallback.
int intValue(const QVariantMap& table, const char* key, int fallback) {
    const QVariant v = table.value(QLatin1String(key));
    bool ok = false;
    const int i = v.toInt(&ok);
    return ok && v.typeId() != QMetaType::QString ? i : fallback;
}

// The counterpart for text: a number is not turned into a string but gives an empty one, the same
// as a missing key.
QString textValue(const QVariantMap& table, const char* key) {
    const QVariant v = table.value(QLatin1String(key));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

}  // namespace

QSizeF orientedSize(const QString& file) {
    const QVariantMap p = props(file);
    int width = intValue(p, "PixelWidth", 0), height = intValue(p, "PixelHeight", 0);
    // Orientations 5 to 8 include a quarter turn, so the stored sides trade places: 4032x3024 with
    // tag 6 is displayed as 3024x4032.
    if (intValue(p, "Orientation", 1) > 4)
        std::swap(width, height);
    return QSizeF(width, height);
}

// Squeezes the picture into a 32x32 square without keeping its proportions, so that copies of
// different sizes can be compared byte by byte. A null image has no fingerprint.
std::optional<Fingerprint> thumbnail(const QImage& image) {
    if (image.isNull())
        return std::nullopt;
    QImage source = image;
    // Both sides of a comparison must be in the same colour space, or a profile change alone would
    // look like a different picture. An image without a valid colour space is taken as it is.
    if (source.colorSpace().isValid() && source.colorSpace() != QColorSpace(QColorSpace::SRgb)) {
        // Sixteen bits per channel keep rounding small during the conversion, and the alpha
        // variant is chosen so that transparency is not lost.
        source = source.convertToFormat(source.hasAlphaChannel() ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
        source.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    }
    // A large picture is brought near the square's size in two steps, as a
    // thumbnail maker would, so that the rendering averages what it covers.
    if (std::max(source.width(), source.height()) > 256)
        source = source.scaled(256, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage out(32, 32, QImage::Format_RGBX8888);
    // Transparent areas end up over black, so they give the same bytes each time.
    out.fill(Qt::black);
    {
        // The painter lives in its own block, so it has finished with the image before the pixels
        // are read.
        QPainter painter(&out);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, 32, 32), source);
    }
    Fingerprint bytes(fingerprintBytes, '\0');
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const uchar* px = out.constScanLine(y) + x * 4;
            // Four bytes per pixel, row by row: the pixel at x 5, y 2 starts at byte (2 * 32 + 5)
            // * 4 = 276. The fourth byte keeps its initial zero.
            char* to = bytes.data() + (y * 32 + x) * 4;
            to[0] = char(px[0]);
            to[1] = char(px[1]);
            to[2] = char(px[2]);
        }
    return bytes;
}

std::optional<Fingerprint> referenceThumbnail(const QString& file) {
    const auto decoded = Decode::full(file, 256);
    if (!decoded || decoded->isNull())
        return std::nullopt;
    return thumbnail(*decoded);
}

// The average distance per colour channel, from 0 for equal to 255. Empty fingerprints or unequal
// lengths give 255, so they count as entirely different.
double meanDiff(const Fingerprint& a, const Fingerprint& b) {
    if (a.isEmpty() || a.size() != b.size())
        return 255;
    qint64 sum = 0, count = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        // The fourth byte is zero on both sides and would water down the average: a steady
        // difference of 8 would come out as 6.
        if (i % 4 == 3)
            continue;
        // Plain char may be signed, and 200 would then read as -56. Going through uchar keeps the
        // distance between 200 and 100 at 100 and not 156.
        sum += std::abs(int(uchar(a[i])) - int(uchar(b[i])));
        ++count;
    }
    return count ? double(sum) / double(count) : 255;
}

// Reports no error of its own: a file that cannot be read gives a size of zero and empty texts,
// which verify then turns into problems.
FileFacts readFacts(const QString& file) {
    FileFacts f;
    const QFileInfo info(file);
    f.name = info.fileName();
    f.extension = info.suffix();
    const QVariantMap p = props(file);
    // The sides as stored, not swapped for orientation as in orientedSize. An export should need
    // no turning, and verify checks the tag separately.
    f.width = intValue(p, "PixelWidth", 0);
    f.height = intValue(p, "PixelHeight", 0);
    f.bytes = info.isFile() ? info.size() : 0;
    if (const QString profile = textValue(p, "ProfileName"); !profile.isEmpty())
        f.profile = profile;
    f.gps = p.contains(QStringLiteral("{GPS}"));
    f.exifDate = textValue(p.value(QStringLiteral("{Exif}")).toMap(), "DateTimeOriginal");
    f.title = textValue(p.value(QStringLiteral("{IPTC}")).toMap(), "ObjectName");
    // The tag as written, also where the reader has already turned the
    // picture (HEIF), so that a stray turn written into an export shows.
    f.orientationTag =
        intValue(p.value(QStringLiteral("{TIFF}")).toMap(), "Orientation", intValue(p, "Orientation", 1));
    f.fingerprint = referenceThumbnail(file);
    return f;
}

// Goes through the whole list instead of stopping at the first problem, so one line can name
// several.
Verdict verify(const FileFacts& facts, const Expectation& expected) {
    Verdict v;
    if (facts.fingerprint) {
        for (const auto& source : {expected.source1, expected.source2})
            if (source) {
                const double d = meanDiff(*source, *facts.fingerprint);
                // A negative diff means nothing has been compared yet. Of two sources the closer
                // one counts: distances of 6.0 and 2.5 leave 2.5.
                if (v.diff < 0 || d < v.diff)
                    v.diff = d;
            }
    }
    QStringList& problems = v.problems;
    if (facts.width == 0 || facts.height == 0)
        problems << QStringLiteral("does not open");
    if (facts.extension != expected.extension)
        problems << QStringLiteral("extension ") + facts.extension;
    if (expected.expectLong) {
        const int got = std::max(facts.width, facts.height);
        // One pixel of slack for rounding: with 800 expected, 799 to 801 pass.
        if (std::abs(got - *expected.expectLong) > 1)
            problems << QStringLiteral("long edge %1 not %2").arg(got).arg(*expected.expectLong);
    }
    // A square picture has no direction and is left out. An 800x600 file where portrait was
    // expected is reported as flipped.
    if (facts.width != facts.height && (facts.width < facts.height) != expected.portrait)
        problems << QStringLiteral("orientation flipped (%1x%2)").arg(facts.width).arg(facts.height);
    // The pixels must already stand upright; any other tag would make a viewer turn them again.
    if (facts.orientationTag != 1)
        problems << QStringLiteral("orientation tag %1").arg(facts.orientationTag);
    if (!facts.profile.contains(QLatin1String("sRGB")))
        problems << QStringLiteral("colour ") + facts.profile;
    if (v.diff > expected.maxDiff)
        problems << QString::asprintf("looks different (diff %.1f > %.0f)", v.diff, expected.maxDiff);
    // Keeping all metadata is judged by the title, and for JPEG alone.
    if (expected.metadata == QLatin1String("all")) {
        if (expected.formatTitle == QLatin1String("JPEG") && facts.title.isEmpty())
            problems << QStringLiteral("IPTC title missing");
    } else if (expected.metadata == QLatin1String("noLocation")) {
        if (facts.gps)
            problems << QStringLiteral("GPS present");
    } else if (expected.metadata == QLatin1String("none")) {
        // One trace of the three is enough to fail: a GPS table, a title or the date the picture
        // was taken.
        if (facts.gps || !facts.title.isEmpty() || !facts.exifDate.isEmpty())
            problems << QStringLiteral("metadata present");
    }
    if (expected.maxBytes && facts.bytes > *expected.maxBytes)
        problems << QStringLiteral("%1 kB over %2 kB").arg(facts.bytes / 1000).arg(*expected.maxBytes / 1000);
    return v;
}

// A pass shows the measurements, a failure lists the problems in their place.
QString Verdict::line(const QString& label, const QString& caseName, const FileFacts& facts) const {
    const QString detail = passed() ? QString::asprintf("%dx%d, %d kB, diff %.1f", facts.width, facts.height,
                                                        int(facts.bytes / 1000), diff)
                                    : problems.join(QLatin1String("; "));
    return (passed() ? QStringLiteral("PASS ") : QStringLiteral("FAIL ")) + label + QLatin1Char(' ') + caseName +
           QStringLiteral("  (") + detail + QLatin1Char(')');
}

QString Verdict::reportRow(const QString& caseName, const QString& sourceName, const FileFacts& facts,
                           const Expectation& expected) const {
    // The order here is the column order of the report, so a header written elsewhere has to
    // change along with it.
    const QStringList fields = {caseName,
                                sourceName,
                                facts.name,
                                expected.formatTitle,
                                QString::number(facts.width),
                                QString::number(facts.height),
                                QString::number(facts.bytes),
                                facts.profile,
                                facts.gps ? QStringLiteral("yes") : QStringLiteral("no"),
                                facts.exifDate,
                                facts.title,
                                QString::asprintf("%.1f", diff),
                                passed() ? QStringLiteral("PASS") : QStringLiteral("FAIL")};
    QStringList quoted;
    // Each value goes through CSVList::field before the commas are put in, since names and titles
    // can contain commas themselves.
    for (const QString& f : fields)
        quoted << CSVList::field(f);
    return quoted.join(QLatin1Char(','));
}

}  // namespace ExportMatrix
