// The camera-detail frame section: line templates and how they drop missing
// values, the stored style, colours, the size of a framed picture, every font
// and layout, empty and overlong text, framed exports in every format this
// system writes, a framed JPEG under a size limit, the export settings that
// switch the frame on and off, and the camera details read from a file.

#include "checks/ExportEdgeTest.h"
#include "checks/ExportMatrix.h"
#include "checks/V15Test.h"
#include "export/CameraFrame.h"
#include "export/ExportSettings.h"
#include "export/FrameStyle.h"
#include "export/PhotoExporter.h"
#include "model/PhotoScanner.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <limits>

namespace V15Test {

namespace {

// The map leaves out lens, title, creator and city, so the fill templates that name them take the
// missing-value path.
CameraFrame::Values sampleValues() {
    return {
        {QStringLiteral("camera"), QStringLiteral("FUJIFILM X-T5")},
        {QStringLiteral("make"), QStringLiteral("FUJIFILM")},
        {QStringLiteral("model"), QStringLiteral("X-T5")},
        {QStringLiteral("focal"), QStringLiteral("33 mm")},
        {QStringLiteral("aperture"), QStringLiteral("\u0192/2")},
        {QStringLiteral("shutter"), QStringLiteral("1/250 s")},
        {QStringLiteral("iso"), QStringLiteral("ISO 200")},
        {QStringLiteral("date"), QStringLiteral("7 December 2026")},
    };
}

// A style with its own colour and two empty lines, so saving and loading it also covers empty
// text. The colour 0x203040 is red 32, green 48, blue 64, which the pixel check further down
// compares against.
FrameStyle darkStyle() {
    FrameStyle s;
    s.background = FrameStyle::Background::custom;
    s.customColor = 0x203040;
    s.border = 4;
    s.band = 10;
    s.font = FrameStyle::Font::serif;
    s.layout = FrameStyle::Layout::centered;
    s.textScale = 0.9;
    s.topLeft = QStringLiteral("Lake {city}");
    s.bottomLeft.clear();
    s.topRight.clear();
    s.bottomRight = QStringLiteral("{focal} \u00B7 {aperture} \u00B7 {shutter} \u00B7 {iso}");
    return s;
}

// The shortest decimal form, with at least one decimal.
QString decimal(double v) {
    // Fifteen significant digits print 3.5 as "3.5" and 13 as "13", which then gains ".0". A
    // number in exponent form is left as it is, since ".0" after the exponent would not be a
    // number.
    QString text = QString::number(v, 'g', 15);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

// The callers set resize, maxBytes and frame themselves. Only the loop over the formats sets the
// format; the size-limit and no-frame exports keep the one a new ExportOptions starts with.
ExportOptions baseOptions() {
    ExportOptions o;
    o.quality = 0.88;
    o.renamePrefix.reset();
    o.startNumber = 1;
    o.developRAW = false;
    o.metadata = ExportMetadata::all;
    o.ifExists = ExportConflict::number;
    o.percent = 50;
    return o;
}

// A missing property converts to 0, so a file whose size could not be read shows as "0×0" in the
// check's detail.
QString sizeText(const QVariantMap& props) {
    return QString::number(props.value(QStringLiteral("PixelWidth")).toInt()) + QStringLiteral("\u00D7") +
           QString::number(props.value(QStringLiteral("PixelHeight")).toInt());
}

}  // namespace

// The bottom-left pixel stands for the background, so the result means something only while no
// text reaches that corner. A null picture counts as no ink.
double ink(const QImage& picture, int bandHeight) {
    if (picture.isNull())
        return 0;
    QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    // The row count is held between 1 and the picture's height: a band of 0 still samples the last
    // row, and one taller than the picture samples all of it.
    const int rows = std::min(std::max(bandHeight, 1), rgb.height());
    const qint64 total = qint64(rgb.width()) * rows;
    if (total == 0)
        return 0;
    const uchar* ref = rgb.constScanLine(rgb.height() - 1);
    qint64 count = 0;
    for (int y = rgb.height() - rows; y < rgb.height(); ++y) {
        // Each row is fetched through constScanLine because QImage pads rows to a multiple of four
        // bytes. Stepping through the data as one block would drift off the colours at widths such
        // as 1042.
        const uchar* row = rgb.constScanLine(y);
        for (int x = 0; x < rgb.width(); ++x) {
            // The three channel differences are added up. Against white, grey 224 gives 3 × 31 =
            // 93 and counts as ink, while grey 225 gives 90 and does not, so faint edge smoothing
            // is ignored.
            const int d =
                std::abs(row[3 * x] - ref[0]) + std::abs(row[3 * x + 1] - ref[1]) + std::abs(row[3 * x + 2] - ref[2]);
            if (d >= 91)
                ++count;
        }
    }
    return double(count) / double(total);
}

// The range test has to come before the copy: QImage::copy fills areas outside the picture with
// blank pixels, so a wrong coordinate would otherwise return a believable colour.
std::optional<ExportEdgeTest::RGB> pixel(const QImage& picture, int x, int y) {
    if (picture.isNull() || x < 0 || y < 0 || x >= picture.width() || y >= picture.height())
        return std::nullopt;
    // Cutting out the single pixel first keeps the format conversion to one pixel instead of the
    // whole picture. RGB888 then puts red, green and blue in bytes 0, 1 and 2.
    const QImage one = picture.copy(x, y, 1, 1).convertToFormat(QImage::Format_RGB888);
    if (one.isNull())
        return std::nullopt;
    const uchar* p = one.constScanLine(0);
    return ExportEdgeTest::RGB{p[0], p[1], p[2]};
}

void frame(const QString& folder) {
    QDir().mkpath(folder);
    const CameraFrame::Values D = sampleValues();

    // Rows pair a template with the text expected from D. A missing value takes a neighbouring
    // separator with it: in "{focal} · {lens} · {iso}" the lens and one dot go, leaving "33 mm ·
    // ISO 200". Names match in any case, an unknown name counts as missing, a brace that is not
    // closed stays as typed, and fixed words such as "Shot on" stay.
    const struct {
        const char* line;
        const char* expected;
    } fills[] = {
        {"{focal}   {aperture}   {shutter}   {iso}", "33 mm   \u0192/2   1/250 s   ISO 200"},
        {"{make} {model}", "FUJIFILM X-T5"},
        {"Shot on {model}", "Shot on X-T5"},
        {"{lens}", ""},
        {"{lens} \u00B7 {iso}", "ISO 200"},
        {"{iso} \u00B7 {lens}", "ISO 200"},
        {"{focal} \u00B7 {lens} \u00B7 {iso}", "33 mm \u00B7 ISO 200"},
        {"{lens} \u00B7 {title} \u00B7 {iso}", "ISO 200"},
        {"{MODEL}", "X-T5"},
        {"{unknown} {model}", "X-T5"},
        {"Kelvo", "Kelvo"},
        {"", ""},
        {"{model", "{model"},
        {"\u00A9 {creator}", "\u00A9"},
        {"{date}, {city}", "7 December 2026"},
    };
    for (const auto& f : fills) {
        // The table's narrow strings hold characters such as ƒ and ·, which take two bytes each in
        // UTF-8. Reading them as Latin-1 would turn each into two characters that no longer match
        // the values in D.
        const QString line = QString::fromUtf8(f.line);
        const QString got = CameraFrame::fill(line, D);
        check(QStringLiteral("fill \"") + line + QLatin1Char('"'), got == QString::fromUtf8(f.expected),
              QStringLiteral("got \"") + got + QLatin1Char('"'));
    }

    Settings& settings = Settings::shared();
    const FrameStyle A = darkStyle();
    A.save(settings);
    check(QStringLiteral("frame style saved and loaded"), FrameStyle::load(settings) == A);
    // No later step of this section stores a valid style again, so the export-settings checks at
    // the end run with this damaged text still in place.
    settings.set(QLatin1String(FrameStyle::settingsKey), QStringLiteral("nonsense"));
    check(QStringLiteral("damaged frame setting falls back to the default"),
          FrameStyle::load(settings) == FrameStyle{});
    check(QStringLiteral("dark custom colour counts as dark"), A.isDark());
    // Only the colour differs from the dark style, so the opposite answer can come from nothing
    // else.
    FrameStyle light = A;
    light.customColor = 0xF4EFE6;
    check(QStringLiteral("light custom colour counts as light"), !light.isDark());

    // The size checks below have 1000 and 600 written into their sums, so these dimensions must
    // change together with them. Without a sample picture the rest of the section, exports
    // included, is skipped after one failure.
    const auto P = CameraFrame::samplePhoto(1000, 600);
    if (!P) {
        check(QStringLiteral("sample photo"), false);
        return;
    }
    // Each pair is border and band in percent of the sample's 600 pixel height. For 3.5 and 13 the
    // border is 21 and the band 78, so the framed picture must be 1000 + 2 × 21 = 1042 wide and
    // 600 + 21 + 78 = 699 high.
    const double sizes[][2] = {{0, 4}, {3.5, 13}, {10, 30}};
    for (const auto& size : sizes) {
        FrameStyle style;
        style.border = size[0];
        style.band = size[1];
        const auto framed = CameraFrame::render(*P, D, style);
        const int b = int(600 * size[0] / 100), s = int(600 * size[1] / 100);
        // A failed render is measured as 0×0, so it shows up as a failed size check and the empty
        // result is never dereferenced.
        const int w = framed ? framed->width() : 0, h = framed ? framed->height() : 0;
        check(QStringLiteral("frame ") + decimal(size[0]) + QStringLiteral(" % / ") + decimal(size[1]) +
                  QStringLiteral(" %: size"),
              w == 1000 + 2 * b && h == 600 + b + std::max(b, s),
              QString::number(w) + QStringLiteral("\u00D7") + QString::number(h));
    }
    for (FrameStyle::Font font : allFrameFonts()) {
        FrameStyle style;
        style.font = font;
        check(QStringLiteral("frame renders with ") + CameraFrame::fontTitle(font),
              CameraFrame::render(*P, D, style).has_value());
    }
    for (FrameStyle::Layout layout : allFrameLayouts()) {
        FrameStyle style;
        style.layout = layout;
        const auto framed = CameraFrame::render(*P, D, style);
        // 78 rows are 13 % of 600. In a picture 1000 wide they hold 78,000 pixels, so more than 78
        // of them must stand out from the background for the layout to count as having drawn text.
        check(
            QStringLiteral("frame renders ") +
                (layout == FrameStyle::Layout::columns ? QStringLiteral("Left and right") : QStringLiteral("Centred")),
            framed && ink(*framed, 78) > 0.001);
    }
    {
        FrameStyle style;
        style.topLeft.clear();
        style.bottomLeft.clear();
        style.topRight.clear();
        style.bottomRight.clear();
        const auto framed = CameraFrame::render(*P, D, style);
        // Exactly 0 is possible only if the bottom 78 rows are plain background. A default band
        // lower than that would let pixels of the photo into the count, here and in the layout
        // check above.
        check(QStringLiteral("frame with no text has an empty band"), framed && ink(*framed, 78) == 0);
    }
    {
        FrameStyle style;
        // The left line comes to 264 characters and the right one to 144, far more than fits side
        // by side. The check asks only that a picture comes back, not how the text was fitted.
        style.topLeft = QStringLiteral("Very long camera name ").repeated(12);
        style.topRight = QStringLiteral("\u0192/2 1/250 s ").repeated(12);
        check(QStringLiteral("very long lines still render"), CameraFrame::render(*P, D, style).has_value());
    }
    {
        FrameStyle style;
        // On this sample the border is 21 pixels and the band 24, leaving little height for text
        // enlarged to 1.6.
        style.border = 3.5;
        style.band = 4;
        style.textScale = 1.6;
        check(QStringLiteral("big text in a thin band renders"), CameraFrame::render(*P, D, style).has_value());
    }
    if (const auto framed = CameraFrame::render(*P, D, A)) {
        // The border of this style is 4 % of 600, or 24 pixels, so the point 1, 1 lies well inside
        // the background. Each channel may be off by 2.
        if (const auto p = pixel(*framed, 1, 1))
            check(QStringLiteral("custom background colour"),
                  std::abs(p->red - 32) <= 2 && std::abs(p->green - 48) <= 2 && std::abs(p->blue - 64) <= 2,
                  QStringLiteral("%1, %2, %3").arg(p->red).arg(p->green).arg(p->blue));
    }
    // With the rounding used in the size checks, a share of less than a third of 3 pixels comes to
    // 0, so this case reaches the smallest border and band sizes.
    check(QStringLiteral("frame on a 4\u00D73 photo"),
          CameraFrame::render(ExportEdgeTest::quadrants(4, 3), D, FrameStyle{}).has_value());

    const QString src = folder + QStringLiteral("/src");
    // The details check at the end relies on this file's name and on the year in its date. At
    // 3000×2000 it is also larger than the 1200 pixel long edge, so the resized exports have to
    // shrink it.
    V15Test::photo(src + QStringLiteral("/F.jpg"), QStringLiteral("2026:12:07 11:45:25"), std::nullopt, 3000, 2000);
    const PhotoScanner::ScanResult scanned = PhotoScanner::scan(src);
    if (scanned.photos.isEmpty()) {
        check(QStringLiteral("frame source"), false);
        return;
    }
    const Photo source = scanned.photos.first();

    for (ExportFormat format : allExportFormats) {
        // A format this system cannot write is passed over without a line, so the number of checks
        // differs between systems.
        if (!ExportFormats::isAvailable(format))
            continue;
        const QString name = ExportFormats::title(format);
        const QString out = folder + QStringLiteral("/out-") + toString(format);
        QDir().mkpath(out);
        ExportOptions o = baseOptions();
        o.format = format;
        o.resize = ExportResize::longEdge;
        o.longEdge = 1200;
        o.maxBytes.reset();
        o.frame = FrameStyle{};
        IPTCMeta iptc;
        iptc.title = QStringLiteral("Lake");
        const ExportResult r = PhotoExporter::exportPhoto(source, out, std::nullopt, o, iptc, std::nullopt, {});
        // An export can succeed without having written a file, so the kind is tested as well. One
        // failed format does not stop the others.
        if (!r.ok() || r.value().kind != ExportOutcome::Kind::written) {
            check(QStringLiteral("framed ") + name + QStringLiteral(" exports"), false);
            continue;
        }
        const QVariantMap props = ExportMatrix::props(r.value().url);
        const int w = props.value(QStringLiteral("PixelWidth")).toInt();
        const int h = props.value(QStringLiteral("PixelHeight")).toInt();
        // The limit covers photo and frame together. Scaling the photo to 1200 first and then
        // adding a border would give a file wider than the limit.
        check(QStringLiteral("framed ") + name + QStringLiteral(": long edge 1200"), std::max(w, h) == 1200,
              sizeText(props));
        // The framed picture is newly drawn, so the camera tags have to be carried over from the
        // source. Only the presence of the aperture tag is tested, not its value.
        check(QStringLiteral("framed ") + name + QStringLiteral(": camera details kept in the file"),
              props.value(QStringLiteral("{Exif}")).toMap().contains(QStringLiteral("FNumber")));
    }

    {
        const QString out = folder + QStringLiteral("/out-limit");
        QDir().mkpath(out);
        ExportOptions o = baseOptions();
        // With the original size asked for, the limit of 300,000 bytes applies to a framed picture
        // made from the full 3000×2000 source.
        o.resize = ExportResize::original;
        o.maxBytes = 300000;
        o.frame = FrameStyle{};
        const ExportResult r = PhotoExporter::exportPhoto(source, out, std::nullopt, o, std::nullopt, std::nullopt, {});
        if (!r.ok() || r.value().kind != ExportOutcome::Kind::written) {
            check(QStringLiteral("framed JPEG with a size limit exports"), false);
        } else {
            const QFileInfo info(r.value().url);
            // QFileInfo reports size 0 for a file that does not exist, which would pass as within
            // the limit. The largest possible number makes a missing file fail instead.
            const qint64 bytes = info.exists() ? info.size() : std::numeric_limits<qint64>::max();
            check(QStringLiteral("framed JPEG fits the size limit"), !r.value().overLimit && bytes <= 300000,
                  QString::number(bytes) + QStringLiteral(" bytes"));
        }
    }
    {
        const QString out = folder + QStringLiteral("/out-plain");
        QDir().mkpath(out);
        ExportOptions o = baseOptions();
        o.resize = ExportResize::original;
        o.maxBytes.reset();
        // This is the counterpart to the framed exports: same source, no frame and no limit, so
        // the output must keep exactly 3000×2000.
        o.frame.reset();
        const ExportResult r = PhotoExporter::exportPhoto(source, out, std::nullopt, o, std::nullopt, std::nullopt, {});
        if (r.ok() && r.value().kind == ExportOutcome::Kind::written) {
            const QVariantMap props = ExportMatrix::props(r.value().url);
            check(QStringLiteral("no frame: the photo is not changed in size"),
                  props.value(QStringLiteral("PixelWidth")).toInt() == 3000 &&
                      props.value(QStringLiteral("PixelHeight")).toInt() == 2000);
        }
    }

    // The switch is read from the settings at each call, so it has to be set before the summary
    // and the options are asked for. The section ends with it off.
    settings.set(QLatin1String(ExportKeys::frameOn), true);
    check(QStringLiteral("export summary mentions the frame"),
          ExportSettings::summary(false, settings).contains(QStringLiteral("frame")));
    check(QStringLiteral("Finish exports use the frame"),
          ExportSettings::options(QString(), settings).frame.has_value());
    settings.set(QLatin1String(ExportKeys::frameOn), false);
    check(QStringLiteral("frame off: none"), !ExportSettings::options(QString(), settings).frame.has_value());

    IPTCMeta iptc;
    iptc.title = QStringLiteral("Lake");
    iptc.city = QStringLiteral("Bled");
    const CameraFrame::Values got = CameraFrame::details(source.displayURL, std::nullopt, iptc, source.name);
    // Title and city come from the metadata passed in, the file name from the last argument and
    // the rest from the JPEG's tags. ISO 400 and ƒ/2.8 differ from the sample values' ISO 200 and
    // ƒ/2, so mixing up the two sources would show.
    const QList<std::pair<const char*, const char*>> wanted = {
        {"model", "X-T5"}, {"make", "FUJIFILM"}, {"iso", "ISO 400"},    {"aperture", "\u0192/2.8"},
        {"title", "Lake"}, {"city", "Bled"},     {"filename", "F.jpg"}, {"year", "2026"},
    };
    // The eight comparisons are joined into one check. A key that is missing yields an empty
    // string, which matches none of the wanted texts.
    bool all = true;
    for (const auto& [k, v] : wanted)
        all = all && got.value(QString::fromLatin1(k)) == QString::fromUtf8(v);
    check(QStringLiteral("details from the file and Kelvo's metadata"), all);
}

}  // namespace V15Test
