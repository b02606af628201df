#pragma once
// The look of the camera-detail frame an export can draw around a photo:
// colours, proportions, font, layout and the four line templates. Stored as
// compact JSON under "frameStyle"; anything unreadable gives the default.

#include <QByteArray>
#include <QString>

#include <optional>

class Settings;

struct FrameStyle {
    enum class Background { white, black, custom };
    enum class Font { system, serif, rounded, mono };
    enum class Layout { columns, centered };

    Background background = Background::white;
    int customColor = 0xF4EFE6;  // 0xRRGGBB
    double border = 3.5;         // percent of the short side
    double band = 13;            // percent of the short side
    Font font = Font::system;
    Layout layout = Layout::columns;
    double textScale = 1.0;
    QString leftTop = QStringLiteral("{camera}");
    QString leftBottom = QStringLiteral("{lens}");
    QString rightTop = QStringLiteral("{focal}   {aperture}   {shutter}   {iso}");
    QString rightBottom = QStringLiteral("{date}");

    bool operator==(const FrameStyle&) const = default;

    static constexpr char settingsKey[] = "frameStyle";
    QByteArray toJson() const;
    // Strict: all eleven keys with their kinds and a whole-number colour, else absent.
    // Hand-edited proportions are clamped to the ranges the settings offer.
    static std::optional<FrameStyle> fromJson(const QByteArray& json);
    static FrameStyle load(const Settings& settings);
    void save(Settings& settings) const;
};
