#include "export/FrameStyle.h"

#include "platform/Settings.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace {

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

template <typename E, size_t N>
QString nameOf(E value, const Names<E> (&table)[N]) {
    for (const auto& entry : table)
        if (entry.value == value)
            return QLatin1String(entry.name);
    return QLatin1String(table[0].name);
}

template <typename E, size_t N>
std::optional<E> valueOf(const QJsonValue& v, const Names<E> (&table)[N]) {
    if (!v.isString())
        return std::nullopt;
    for (const auto& entry : table)
        if (v.toString() == QLatin1String(entry.name))
            return entry.value;
    return std::nullopt;
}

std::optional<double> finite(const QJsonValue& v) {
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return std::nullopt;
    return v.toDouble();
}

}  // namespace

QByteArray FrameStyle::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("background"), nameOf(background, backgrounds));
    o.insert(QStringLiteral("customColor"), customColor);
    o.insert(QStringLiteral("border"), border);
    o.insert(QStringLiteral("band"), band);
    o.insert(QStringLiteral("font"), nameOf(font, fonts));
    o.insert(QStringLiteral("layout"), nameOf(layout, layouts));
    o.insert(QStringLiteral("textScale"), textScale);
    o.insert(QStringLiteral("leftTop"), leftTop);
    o.insert(QStringLiteral("leftBottom"), leftBottom);
    o.insert(QStringLiteral("rightTop"), rightTop);
    o.insert(QStringLiteral("rightBottom"), rightBottom);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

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
    if (*color != std::floor(*color) || *color < 0 || *color > 0xFFFFFF)
        return std::nullopt;
    QString* lines[] = {&s.leftTop, &s.leftBottom, &s.rightTop, &s.rightBottom};
    const char* keys[] = {"leftTop", "leftBottom", "rightTop", "rightBottom"};
    for (int i = 0; i < 4; ++i) {
        const QJsonValue v = o.value(QLatin1String(keys[i]));
        if (!v.isString())
            return std::nullopt;
        *lines[i] = v.toString();
    }
    s.background = *bg;
    s.font = *font;
    s.layout = *layout;
    s.customColor = int(*color);
    s.border = std::clamp(*border, 0.0, 10.0);
    s.band = std::clamp(*band, 4.0, 30.0);
    s.textScale = std::clamp(*scale, 0.5, 1.6);
    return s;
}

FrameStyle FrameStyle::load(const Settings& settings) {
    const auto stored = settings.stringValue(QLatin1String(settingsKey));
    if (!stored)
        return {};
    return fromJson(stored->toUtf8()).value_or(FrameStyle{});
}

void FrameStyle::save(Settings& settings) const {
    settings.set(QLatin1String(settingsKey), QString::fromUtf8(toJson()));
}
