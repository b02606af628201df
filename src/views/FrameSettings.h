#pragma once
// The Frame tab of the settings window: edits the one stored frame style and
// shows at once, through the exporter's own renderer, what a framed export
// will look like. Every change is saved the moment it is made.

#include "export/FrameStyle.h"

#include <QHash>
#include <QScrollArea>

class QAbstractButton;
class QButtonGroup;
class QColorDialog;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class Settings;
class QVBoxLayout;

class FrameSettings : public QScrollArea {
    Q_OBJECT
public:
    explicit FrameSettings(Settings& settings, QWidget* parent = nullptr);

    const FrameStyle& style() const { return style_; }
    bool portrait() const { return portrait_; }

    // The value labels of the sliders: "3.5 %" for sizes, "95 %" for the text.
    static QString sizeLabel(double percent);
    static QString scaleLabel(double scale);
    // The titles of the four line fields under a layout, in the order
    // topLeft, bottomLeft, topRight, bottomRight.
    static QStringList lineTitles(FrameStyle::Layout layout);
    static QString helpText();
    // The colour a user picked, packed into the style (each channel clamped).
    void pickColour(const QColor& colour);

    QLabel* preview() const { return preview_; }
    QWidget* form() const { return widget(); }

private:
    void build();
    // Replaces the style, saves it and brings every control and the preview up to date.
    void change(const FrameStyle& style);
    void showStyle();
    void redrawPreview();
    QSlider* slider(QVBoxLayout* section, const QString& title, const QString& name, int low, int high);

    Settings& settings_;
    FrameStyle style_;
    bool portrait_ = false;

    QLabel* preview_ = nullptr;
    QButtonGroup* orientation_ = nullptr;
    QButtonGroup* background_ = nullptr;
    QButtonGroup* layout_ = nullptr;
    QWidget* colourRow_ = nullptr;
    QAbstractButton* colourButton_ = nullptr;
    QSlider* border_ = nullptr;
    QSlider* band_ = nullptr;
    QSlider* textScale_ = nullptr;
    QLabel* borderValue_ = nullptr;
    QLabel* bandValue_ = nullptr;
    QLabel* textScaleValue_ = nullptr;
    QComboBox* font_ = nullptr;
    QLineEdit* lines_[4] = {};
    QLabel* lineTitles_[4] = {};
};
