#pragma once
// The look of the camera-detail frame an export can draw around a photo:
// colours, proportions, font, layout and the four line templates. Stored as
// compact JSON under "frameStyle"; anything unreadable gives the default.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class Settings;

struct FrameStyle {
    enum class Background { white, black, custom };
    enum class Font { system, serif, rounded, mono };
    enum class Layout { columns, centered };

    Background background = Background::white;
    qint64 customColor = 0xF4EFE6;  // 0xRRGGBB
    double border = 3.5;            // percent of the short side
    double band = 13;               // percent of the short side
    Font font = Font::system;
    Layout layout = Layout::columns;
    double textScale = 1.0;
    QString topLeft = QStringLiteral("{camera}");
    QString bottomLeft = QStringLiteral("{lens}");
    QString topRight = QStringLiteral("{focal}   {aperture}   {shutter}   {iso}");
    QString bottomRight = QStringLiteral("{date}");

    bool operator==(const FrameStyle&) const = default;

    // The ranges the settings offer; anything else that reaches a style (a
    // hand-edited setting, a caller's value) is brought into them.
    static constexpr double borderMin = 0, borderMax = 10;
    static constexpr double bandMin = 4, bandMax = 30;
    static constexpr double textScaleMin = 0.5, textScaleMax = 1.6;
    // The proportions within those ranges (a value that is not a number
    // takes its default) and the colour within 24 bits.
    FrameStyle clamped() const;

    // True when the frame colour is dark, so that the text is light.
    bool isDark() const;
    // The frame colour as 0xRRGGBB.
    unsigned rgb() const;

    // The starting styles of the settings, by their button titles.
    static FrameStyle classicWhite();
    static FrameStyle classicBlack();
    static FrameStyle minimal();

    static constexpr char settingsKey[] = "frameStyle";
    QByteArray toJson() const;
    // Strict: all eleven keys with their kinds and a whole-number colour, else absent.
    // Hand-edited proportions are clamped to the ranges the settings offer.
    static std::optional<FrameStyle> fromJson(const QByteArray& json);
    static FrameStyle load(const Settings& settings);
    void save(Settings& settings) const;
};

QString toString(FrameStyle::Background value);
QString toString(FrameStyle::Font value);
QString toString(FrameStyle::Layout value);
// In the order the settings list them.
QList<FrameStyle::Background> allFrameBackgrounds();
QList<FrameStyle::Font> allFrameFonts();
QList<FrameStyle::Layout> allFrameLayouts();
