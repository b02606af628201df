/*
 * Converts a frame style to and from JSON, keeps it in the settings under one key, and answers
 * which background colour it has and whether that is dark. The name tables drive both directions,
 * so a written name is one the reader knows. Reading is strict about kinds and lenient about
 * ranges: a missing or mistyped field rejects the whole style, while a number out of range is
 * pulled in by clamped(). Saving does not clamp, so the limits take hold on the next load.
 */
#include "export/FrameStyle.h"

#include "platform/Settings.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace {

// One row of a table that pairs an enum value with its stored name. Renaming an entry makes styles
// saved under the old name unreadable.
template <typename E>
struct Names {
    E value;
    const char* name;
};

constexpr Names<FrameStyle::Background> backgrounds[] = {{FrameStyle::Background::white, "white"},
                                                         {FrameStyle::Background::black, "black"},
                                                         {FrameStyle::Background::custom, "custom"}};
constexpr Names<FrameStyle::Font> fonts[] = {{FrameStyle::Font::system, "system"},
                                             {FrameStyle::Font::serif, "serif"},
                                             {FrameStyle::Font::rounded, "rounded"},
                                             {FrameStyle::Font::mono, "mono"}};
constexpr Names<FrameStyle::Layout> layouts[] = {{FrameStyle::Layout::columns, "columns"},
                                                 {FrameStyle::Layout::centered, "centered"}};

// A value without a row gets the first row's name, so the order of the tables matters: a new
// background left out of its table would be saved as "white".
template <typename E, size_t N>
QString nameOf(E value, const Names<E> (&table)[N]) {
    for (const auto& entry : table)
        if (entry.value == value)
            return QLatin1String(entry.name);
    return QLatin1String(table[0].name);
}

// The match is exact, including letter case: "White" is not "white". Unlike nameOf, an unknown
// name gives no value, so the caller can tell it from the first entry.
template <typename E, size_t N>
std::optional<E> valueOf(const QJsonValue& v, const Names<E> (&table)[N]) {
    if (!v.isString())
        return std::nullopt;
    for (const auto& entry : table)
        if (v.toString() == QLatin1String(entry.name))
            return entry.value;
    return std::nullopt;
}

// The largest whole number a JSON number holds exactly.
constexpr double exactLimit = 9007199254740992.0;

// Numbers stored as text are refused here, unlike in the export settings' readers: "3" gives
// nothing.
std::optional<double> finite(const QJsonValue& v) {
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return std::nullopt;
    return v.toDouble();
}

}  // namespace

QByteArray FrameStyle::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("background"), nameOf(background, backgrounds));
    o.insert(QStringLiteral("customColor"), double(customColor));
    o.insert(QStringLiteral("border"), border);
    o.insert(QStringLiteral("band"), band);
    o.insert(QStringLiteral("font"), nameOf(font, fonts));
    o.insert(QStringLiteral("layout"), nameOf(layout, layouts));
    o.insert(QStringLiteral("textScale"), textScale);
    o.insert(QStringLiteral("topLeft"), topLeft);
    o.insert(QStringLiteral("bottomLeft"), bottomLeft);
    o.insert(QStringLiteral("topRight"), topRight);
    o.insert(QStringLiteral("bottomRight"), bottomRight);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// All fields must be present with the right kind; keys it does not know are ignored. A field added
// here as required would therefore make every style saved earlier unreadable, and load() would
// fall back to the defaults.
std::optional<FrameStyle> FrameStyle::fromJson(const QByteArray& json) {
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    FrameStyle s;
    const auto bg = valueOf(o.value(QLatin1String("background")), backgrounds);
    const auto font = valueOf(o.value(QLatin1String("font")), fonts);
    const auto layout = valueOf(o.value(QLatin1String("layout")), layouts);
    const auto color = finite(o.value(QLatin1String("customColor")));
    const auto border = finite(o.value(QLatin1String("border")));
    const auto band = finite(o.value(QLatin1String("band")));
    const auto scale = finite(o.value(QLatin1String("textScale")));
    if (!bg || !font || !layout || !color || !border || !band || !scale)
        return std::nullopt;
    // Makes the cast to qint64 below exact: 12.5 rejects the style. A whole number above 0xFFFFFF,
    // such as 16777216, passes here and is lowered to 16777215 by clamped().
    if (*color != std::floor(*color) || std::abs(*color) > exactLimit)
        return std::nullopt;
    // The two arrays run in parallel, so a key and its member must stand at the same index.
    QString* lines[] = {&s.topLeft, &s.bottomLeft, &s.topRight, &s.bottomRight};
    const char* keys[] = {"topLeft", "bottomLeft", "topRight", "bottomRight"};
    for (int i = 0; i < 4; ++i) {
        const QJsonValue v = o.value(QLatin1String(keys[i]));
        if (!v.isString())
            return std::nullopt;
        *lines[i] = v.toString();
    }
    s.background = *bg;
    s.font = *font;
    s.layout = *layout;
    s.customColor = qint64(*color);
    s.border = *border;
    s.band = *band;
    s.textScale = *scale;
    return s.clamped();
}

// Nothing stored and stored text that does not parse both end in the default style, so the caller
// gets a usable one either way.
FrameStyle FrameStyle::load(const Settings& settings) {
    const auto stored = settings.stringValue(QLatin1String(settingsKey));
    if (!stored)
        return {};
    return fromJson(stored->toUtf8()).value_or(FrameStyle{});
}

void FrameStyle::save(Settings& settings) const {
    settings.set(QLatin1String(settingsKey), QString::fromUtf8(toJson()));
}

FrameStyle FrameStyle::clamped() const {
    const FrameStyle defaults;
    // std::clamp would hand a NaN straight back, so finiteness is checked first. Infinity also
    // takes the default and not the nearer limit.
    auto within = [](double v, double low, double high, double fallback) {
        return std::isfinite(v) ? std::clamp(v, low, high) : fallback;
    };
    FrameStyle s = *this;
    s.border = within(border, borderMin, borderMax, defaults.border);
    s.band = within(band, bandMin, bandMax, defaults.band);
    s.textScale = within(textScale, textScaleMin, textScaleMax, defaults.textScale);
    s.customColor = std::clamp<qint64>(customColor, 0, 0xFFFFFF);
    return s;
}

// The colour as 0xRRGGBB. The custom one is clamped again because a style built in code may not
// have been through clamped().
unsigned FrameStyle::rgb() const {
    switch (background) {
        case Background::white:
            return 0xFFFFFF;
        case Background::black:
            return 0x0D0D0D;  // grey 0.05: a printed black, not an empty one
        case Background::custom:
            return unsigned(std::clamp<qint64>(customColor, 0, 0xFFFFFF));
    }
    return 0xFFFFFF;
}

bool FrameStyle::isDark() const {
    switch (background) {
        case Background::white:
            return false;
        case Background::black:
            return true;
        case Background::custom:
            break;
    }
    // Weighs the channels by how bright they look, on the stored values without undoing their
    // gamma. The weights add up to 1, so greys split at the middle: 0x7F7F7F gives 0.498 and is
    // dark, 0x808080 gives 0.502 and is not. 0x336699 is 0.2, 0.4 and 0.6, which gives 0.37: dark.
    const unsigned c = rgb();
    const double r = ((c >> 16) & 0xFF) / 255.0, g = ((c >> 8) & 0xFF) / 255.0, b = (c & 0xFF) / 255.0;
    return 0.2126 * r + 0.7152 * g + 0.0722 * b < 0.5;
}

// Simply the default-constructed style. Changing a member's default changes this preset, what
// load() falls back to, and the other presets wherever they do not set that member.
FrameStyle FrameStyle::classicWhite() {
    return {};
}

FrameStyle FrameStyle::classicBlack() {
    FrameStyle s;
    s.background = Background::black;
    return s;
}

FrameStyle FrameStyle::minimal() {
    FrameStyle s;
    s.border = 4.0;
    s.band = 10.0;
    s.layout = Layout::centered;
    s.textScale = 0.9;
    s.topLeft = QStringLiteral("{model}");
    // Both lines are emptied explicitly so that no default text remains in them; the other two
    // carry the whole caption.
    s.bottomLeft.clear();
    s.topRight.clear();
    s.bottomRight = QStringLiteral("{focal} \u00B7 {aperture} \u00B7 {shutter} \u00B7 {iso}");
    return s;
}

QString toString(FrameStyle::Background value) {
    return nameOf(value, backgrounds);
}

QString toString(FrameStyle::Font value) {
    return nameOf(value, fonts);
}

QString toString(FrameStyle::Layout value) {
    return nameOf(value, layouts);
}

// This list and the two after it are written out apart from the name tables, so a new enum value
// must be added in both places.
QList<FrameStyle::Background> allFrameBackgrounds() {
    return {FrameStyle::Background::white, FrameStyle::Background::black, FrameStyle::Background::custom};
}

QList<FrameStyle::Font> allFrameFonts() {
    return {FrameStyle::Font::system, FrameStyle::Font::serif, FrameStyle::Font::rounded, FrameStyle::Font::mono};
}

QList<FrameStyle::Layout> allFrameLayouts() {
    return {FrameStyle::Layout::columns, FrameStyle::Layout::centered};
}
