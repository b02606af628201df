/*
 * Puts a photo on a larger canvas with a border and a deeper band below it, and writes up to four
 * texts into the band. The details() functions gather a table of values from a file's properties
 * and IPTC data, fill() puts them into the style's lines in place of names in braces, and render()
 * sizes the canvas, shrinks the text until it fits and draws it. A value that is empty or not in
 * the table counts as not known throughout, and fill() then drops the separators it leaves over.
 * sample() and samplePhoto() give a made-up table and a painted picture that fit the same
 * functions.
 */
#include "export/CameraFrame.h"

#include "model/ImageProperties.h"
#include "platform/FileNames.h"

#include <QColorSpace>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace CameraFrame {

namespace {

// Canvases are made at 72 dots per inch, so that a font's point size is its
// size in pixels on them.
constexpr int dotsPerMeter = 2835;

QString key(const char* name) {
    return QString::fromLatin1(name);
}

// Characters that only join values: a piece made of nothing else goes
// together with a missing value next to it.
bool isJoiner(QChar c) {
    // The escapes are the middle dot, the bullet and the en dash. A piece with any other
    // character, a tab included, is ordinary text.
    switch (c.unicode()) {
        case u' ':
        case u'\u00B7':
        case u'|':
        case u'\u2022':
        case u',':
        case u'/':
        case u'-':
        case u'\u2013':
            return true;
        default:
            return false;
    }
}

// The empty check is needed because all_of is true for an empty range.
bool isSeparator(const QString& text) {
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), isJoiner);
}

// A piece with isValue set and no text stands for a value that is not known; fill() needs to see
// it to decide on the separators around it.
struct Piece {
    bool isValue = false;
    QString text;
};

// Cuts a line into literal text and values: "{camera} | {lens}" gives the camera, " | " and the
// lens. Names are looked up in lower case, so "{ISO}" works, and the table's keys must be lower
// case. A name the table does not hold gives an empty value instead of showing its braces.
QList<Piece> split(const QString& line, const Values& values) {
    QList<Piece> pieces;
    qsizetype at = 0;
    while (at < line.size()) {
        const qsizetype open = line.indexOf(QLatin1Char('{'), at);
        if (open < 0) {
            pieces.append({false, line.mid(at)});
            break;
        }
        const qsizetype close = line.indexOf(QLatin1Char('}'), open + 1);
        if (close < 0) {
            // Without a closing brace the rest of the line, opening brace included, stays as
            // literal text.
            pieces.append({false, line.mid(at)});
            break;
        }
        if (open > at)
            pieces.append({false, line.mid(at, open - at)});
        pieces.append({true, values.value(line.mid(open + 1, close - open - 1).toLower())});
        at = close + 1;
    }
    return pieces;
}

// Covers the tab and Unicode's space characters, the no-break space among them, but not line
// breaks, which QString::trimmed() would remove too.
bool isSpace(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimmed(const QString& text) {
    qsizetype start = 0, end = text.size();
    while (start < end && isSpace(text[start]))
        ++start;
    while (end > start && isSpace(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// The type is checked first because toString() would also turn a number into text.
QString propertyText(const QVariantMap& table, const char* name) {
    const QVariant v = table.value(QLatin1String(name));
    if (v.typeId() != QMetaType::QString)
        return {};
    return v.toString().trimmed();
}

QColor grey(double level) {
    return QColor::fromRgbF(float(level), float(level), float(level));
}

// The format has no transparency. A null image means it could not be allocated; both callers test
// for that before painting.
QImage canvas(int width, int height) {
    QImage image(width, height, QImage::Format_RGBX8888);
    if (image.isNull())
        return image;
    image.setColorSpace(QColorSpace::SRgb);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    return image;
}

}  // namespace

// Each of these names has an entry in sample() and a source in details(). A new one needs both, or
// it will come out empty.
const QStringList& placeholderNames() {
    static const QStringList names = {
        QStringLiteral("camera"),    QStringLiteral("make"),     QStringLiteral("model"),   QStringLiteral("lens"),
        QStringLiteral("focal"),     QStringLiteral("aperture"), QStringLiteral("shutter"), QStringLiteral("iso"),
        QStringLiteral("date"),      QStringLiteral("year"),     QStringLiteral("title"),   QStringLiteral("creator"),
        QStringLiteral("copyright"), QStringLiteral("city"),     QStringLiteral("country"), QStringLiteral("filename"),
    };
    return names;
}

// Numbers that are not finite or not above zero become empty text. "model" gets the camera name
// for now; the other overload replaces it when the file has a TIFF table. Without a valid date,
// "date" and "year" are left out, which fill() treats like empty values.
Values details(const PhotoMeta& meta) {
    Values v;
    const QString camera = meta.camera.value_or(QString());
    v.insert(key("camera"), camera);
    v.insert(key("model"), camera);
    v.insert(key("lens"), meta.lens.value_or(QString()));
    QString focal;
    if (meta.focal && std::isfinite(*meta.focal) && *meta.focal > 0)
        focal = PhotoMeta::focalText(*meta.focal);
    // Kept only when the text carries its unit; the shutter text is tested in the same way for its
    // " s".
    v.insert(key("focal"), focal.contains(QLatin1String(" mm")) ? focal : QString());
    QString aperture;
    if (meta.aperture && std::isfinite(*meta.aperture) && *meta.aperture > 0 && *meta.aperture < 1e6)
        aperture = QStringLiteral("\u0192/") + QString::asprintf("%g", std::round(*meta.aperture * 10) / 10);
    v.insert(key("aperture"), aperture);
    QString shutter;
    if (meta.shutter && std::isfinite(*meta.shutter) && *meta.shutter > 0)
        shutter = PhotoMeta::shutterText(*meta.shutter);
    v.insert(key("shutter"), shutter.endsWith(QLatin1String(" s")) ? shutter : QString());
    v.insert(key("iso"), meta.iso ? QStringLiteral("ISO ") + QString::number(*meta.iso) : QString());
    if (meta.captureDate && meta.captureDate->isValid()) {
        // A fixed locale keeps the month names in English whatever the computer's language is.
        const QLocale british(QLocale::English, QLocale::UnitedKingdom);
        v.insert(key("date"), british.toString(*meta.captureDate, QStringLiteral("d MMMM yyyy")));
        v.insert(key("year"), british.toString(*meta.captureDate, QStringLiteral("yyyy")));
    }
    return v;
}

// The fallback is read only when the file itself names no camera. Its properties then replace the
// first ones as a whole, so that camera, make and exposure values come from a single file.
Values details(const QString& file, const std::optional<QString>& fallback, const std::optional<IPTCMeta>& iptc,
               const std::optional<QString>& name) {
    std::optional<QVariantMap> properties = ImageProperties::read(file);
    PhotoMeta meta = properties ? PhotoMeta::fromProperties(*properties) : PhotoMeta{};
    if (!meta.camera && fallback && *fallback != file) {
        properties = ImageProperties::read(*fallback);
        meta = properties ? PhotoMeta::fromProperties(*properties) : PhotoMeta{};
    }
    Values v = details(meta);
    if (properties && properties->contains(QLatin1String(ImageProperties::tiffTable))) {
        const QVariantMap tiff = properties->value(QLatin1String(ImageProperties::tiffTable)).toMap();
        v.insert(key("make"), propertyText(tiff, ImageProperties::make));
        v.insert(key("model"), propertyText(tiff, ImageProperties::model));
    }
    if (iptc) {
        v.insert(key("title"), iptc->title);
        v.insert(key("creator"), iptc->creator);
        v.insert(key("copyright"), iptc->copyright);
        v.insert(key("city"), iptc->city);
        v.insert(key("country"), iptc->country);
    }
    v.insert(key("filename"), name.value_or(lastPathComponent(file)));
    return v;
}

// Builds the text of one line and leaves out separators that would join nothing. With "{camera} |
// {lens} | {iso}" and no lens, the first separator stays, since the camera is before it and the
// ISO value somewhere after it; the second goes, since the nearest value before it is the empty
// lens. The result is "X-T5 | ISO 200". Literal text with other characters, such as "by ", stays
// even when the value next to it is empty.
QString fill(const QString& line, const Values& values) {
    const QList<Piece> pieces = split(line, values);
    auto shows = [](const Piece& p) { return !p.text.isEmpty(); };
    QString out;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        if (p.isValue || !isSeparator(p.text)) {
            out += p.text;
            continue;
        }
        // Behind it the nearest value counts even when empty, so that two
        // values keep exactly one separator between them.
        qsizetype back = i - 1;
        while (back >= 0 && !pieces[back].isValue && isSeparator(pieces[back].text))
            --back;
        // Also drops a separator at the start of the line, which has nothing before it.
        if (back < 0 || !shows(pieces[back]))
            continue;
        bool ahead = false;
        // Ahead, empty values are passed over: anything later that shows will do.
        for (qsizetype next = i + 1; next < pieces.size() && !ahead; ++next) {
            const Piece& q = pieces[next];
            ahead = q.isValue ? shows(q) : !isSeparator(q.text);
        }
        if (ahead)
            out += p.text;
    }
    // Literal text can end in a space when its value is empty: "Photo by {creator}" becomes "Photo
    // by".
    return trimmed(out);
}

const Values& sample() {
    static const Values table = {
        {key("camera"), QStringLiteral("FUJIFILM X-T5")},
        {key("make"), QStringLiteral("FUJIFILM")},
        {key("model"), QStringLiteral("X-T5")},
        {key("lens"), QStringLiteral("XF33mmF1.4 R LM WR")},
        {key("focal"), QStringLiteral("33 mm")},
        {key("aperture"), QStringLiteral("\u0192/2")},
        {key("shutter"), QStringLiteral("1/250 s")},
        {key("iso"), QStringLiteral("ISO 200")},
        {key("date"), QStringLiteral("7 December 2026")},
        {key("year"), QStringLiteral("2026")},
        {key("title"), QStringLiteral("Lake Bled")},
        {key("creator"), QStringLiteral("Ana Novak")},
        {key("copyright"), QStringLiteral("\u00A9 2026")},
        {key("city"), QStringLiteral("Bled")},
        {key("country"), QStringLiteral("Slovenia")},
        {key("filename"), QStringLiteral("DSCF1234.JPG")},
    };
    return table;
}

// The size is given in points and equals pixels only on a 72 dpi canvas such as canvas() makes.
// Zero or less leaves the default size, because Qt accepts only point sizes above zero.
QFont font(FrameStyle::Font design, double pixels, bool bold) {
    QFont f;
    switch (design) {
        case FrameStyle::Font::system:
            f.setFamilies({QStringLiteral("DejaVu Sans")});
            break;
        case FrameStyle::Font::serif:
            f.setFamilies({QStringLiteral("DejaVu Serif")});
            break;
        case FrameStyle::Font::rounded:
            // Where no rounded face is installed the sans stands in.
            f.setFamilies({QStringLiteral("Quicksand"), QStringLiteral("DejaVu Sans")});
            break;
        case FrameStyle::Font::mono:
            f.setFamilies({QStringLiteral("DejaVu Sans Mono")});
            f.setStyleHint(QFont::Monospace);
            break;
    }
    f.setWeight(bold ? QFont::DemiBold : QFont::Normal);
    // Widths that do not depend on the pixel grid, so a line measures the
    // same at every size it is tried at.
    f.setHintingPreference(QFont::PreferNoHinting);
    if (pixels > 0)
        f.setPointSizeF(pixels);
    return f;
}

// Keep in step with the families in font(). The rounded design is named by its look, since the
// face drawn depends on what is installed.
QString fontTitle(FrameStyle::Font design) {
    switch (design) {
        case FrameStyle::Font::system:
            return QStringLiteral("DejaVu Sans");
        case FrameStyle::Font::serif:
            return QStringLiteral("DejaVu Serif");
        case FrameStyle::Font::rounded:
            return QStringLiteral("Rounded");
        case FrameStyle::Font::mono:
            return QStringLiteral("Monospaced");
    }
    return {};
}

// Sizes are percentages of the photo's shorter side, so a portrait and a landscape of the same
// photo size get equal borders. With a 6000 × 4000 photo, border 5 and band 12, b is 200 and B is
// 480, which makes a canvas of 6400 × 4680. No image is returned when the canvas would be empty,
// too large or cannot be allocated.
std::optional<QImage> render(const QImage& photo, const Values& values, const FrameStyle& given) {
    const FrameStyle style = given.clamped();
    const int w = photo.width(), h = photo.height();
    const int s = std::min(w, h);
    const int b = std::max(0, int(style.border * s / 100));
    // The band is never thinner than the border on the other sides.
    const int B = std::max(int(style.band * s / 100), b);
    // Added up in 64 bits, so a huge size reaches the limit test below instead of overflowing an
    // int.
    const qint64 W = qint64(w) + 2 * b, H = qint64(h) + b + B;
    if (W <= 0 || H <= 0 || W >= (qint64(1) << 30) || H >= (qint64(1) << 30))
        return std::nullopt;
    QImage out = canvas(int(W), int(H));
    if (out.isNull())
        return std::nullopt;
    out.fill(QColor::fromRgb(QRgb(0xFF000000u | style.rgb())));

    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (!photo.isNull())
        painter.drawImage(QPoint(b, b), photo);

    const bool dark = style.isDark();
    // The first line gets the stronger contrast with the frame, the second a softer one.
    const QColor firstColour = dark ? grey(0.93) : grey(0.1);
    const QColor secondColour = dark ? grey(0.62) : grey(0.42);

    const QString TL = fill(style.topLeft, values), BL = fill(style.bottomLeft, values);
    const QString TR = fill(style.topRight, values), BR = fill(style.bottomRight, values);

    // A B of 480 at a text scale of 1 gives 105.6 pixels. The cap of 0.34 × B is reached at a
    // scale of about 1.55; beyond that the text grows no more.
    double t = std::min(0.34 * B, 0.22 * style.textScale * B);
    // A band under a pixel, or text under a pixel, would only smear over the
    // photo's lower edge: such a frame carries no text. Without the
    // application object there are no fonts to draw with.
    const bool fonts = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    if (!fonts || B < 1 || t < 1 || (TL.isEmpty() && BL.isEmpty() && TR.isEmpty() && BR.isEmpty())) {
        // The painter has to let go of the image before it is handed back.
        painter.end();
        return out;
    }
    // The text keeps at least the border's distance from the sides: a shorter side of 4000 gives
    // 120, but a border of 200 wins, which leaves A = 6400 - 400 = 6000.
    const int m = std::max(int(0.03 * s), b);
    const double A = double(W) - 2.0 * m;

    auto width = [&](const QString& text, double size, bool bold) -> double {
        if (text.isEmpty())
            return 0;
        // Measured against the canvas itself, so that its dots per inch apply and the widths match
        // what is drawn.
        return QFontMetricsF(font(style.font, size, bold), &out).horizontalAdvance(text);
    };
    auto joined = [](const QString& a, const QString& c) {
        QStringList parts;
        for (const QString& p : {a, c})
            if (!p.isEmpty())
                parts.append(p);
        return parts.join(QStringLiteral("   "));
    };
    const bool centred = style.layout == FrameStyle::Layout::centered;
    const QString line1 = joined(TL, TR), line2 = joined(BL, BR);
    // Centred lines lie one above the other, so each needs to fit alone. Otherwise the wider text
    // of the left column, the wider one of the right column and a gap of one margin must fit side
    // by side. The lower line is measured at 0.78 of the size, as it is drawn.
    auto fits = [&](double size) {
        if (centred)
            return std::max(width(line1, size, true), width(line2, 0.78 * size, false)) <= A;
        const double L = std::max(width(TL, size, true), width(BL, 0.78 * size, false));
        const double R = std::max(width(TR, size, true), width(BR, 0.78 * size, false));
        return L + R + m <= A;
    };
    // Each step takes 12% off the size. After ten steps it is down to about 28% of the start, and
    // that size is used even if the text is still too wide.
    for (int test = 0; test < 10; ++test) {
        if (fits(t))
            break;
        t *= 0.88;
    }
    if (t < 1) {
        painter.end();
        return out;
    }

    const QFont firstFont = font(style.font, t, true);
    const QFont secondFont = font(style.font, 0.78 * t, false);
    // Heights are measured from the canvas's bottom edge.
    auto draw = [&](const QString& text, bool first, bool partnered, double x) {
        if (text.isEmpty())
            return;
        // Baselines as shares of the band's height. With H 4680 and B 480, a pair sits at y 4411.2
        // and 4555.2; a line without a partner sits between them at 4478.4.
        const double up = first ? (partnered ? 0.56 : 0.42) : (partnered ? 0.26 : 0.42);
        painter.setFont(first ? firstFont : secondFont);
        painter.setPen(first ? firstColour : secondColour);
        painter.drawText(QPointF(x, double(H) - up * B), text);
    };
    if (centred) {
        // Drawing starts at the left end of the text, so half the width is taken off the middle.
        // The widths must be measured with the sizes and weights of firstFont and secondFont, or
        // the lines shift.
        draw(line1, true, !line2.isEmpty(), double(W) / 2 - width(line1, t, true) / 2);
        draw(line2, false, !line1.isEmpty(), double(W) / 2 - width(line2, 0.78 * t, false) / 2);
    } else {
        draw(TL, true, !BL.isEmpty(), m);
        draw(BL, false, !TL.isEmpty(), m);
        // The full width is taken off so that the text ends at the right margin.
        draw(TR, true, !BR.isEmpty(), double(W) - m - width(TR, t, true));
        draw(BR, false, !TR.isEmpty(), double(W) - m - width(BR, 0.78 * t, false));
    }
    painter.end();
    return out;
}

// Paints a sky and a hill in proportion to the given size, so that the picture looks alike at any
// resolution. A size of zero or less, or a canvas that cannot be allocated, gives no image.
std::optional<QImage> samplePhoto(int width, int height) {
    if (width <= 0 || height <= 0)
        return std::nullopt;
    QImage image = canvas(width, height);
    if (image.isNull())
        return std::nullopt;
    const double w = width, h = height;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Warm at the bottom edge, blue at the top.
    QLinearGradient sky(0, h, 0, 0);
    sky.setColorAt(0, QColor::fromRgbF(0.98f, 0.72f, 0.45f));
    sky.setColorAt(1, QColor::fromRgbF(0.35f, 0.45f, 0.70f));
    painter.fillRect(QRectF(0, 0, w, h), sky);
    QPainterPath hill;
    hill.setFillRule(Qt::WindingFill);
    hill.moveTo(0, h);
    // The ridge runs from the bottom left corner to a point on the right edge a fifth of the way
    // up: (300, 160) on a 300 × 200 picture. The lines after it close the shape along the bottom.
    hill.cubicTo(0.3 * w, h - 0.55 * h, 0.6 * w, h - 0.05 * h, w, h - 0.2 * h);
    hill.lineTo(w, h);
    hill.closeSubpath();
    painter.fillPath(hill, QColor::fromRgbF(0.16f, 0.22f, 0.20f));
    painter.end();
    return image;
}

}  // namespace CameraFrame
