/*
 * Builds a form that edits one frame style, stores each change in the settings and renders a
 * sample photo with it. Controls that edit the style do not touch the member directly: they hand a
 * complete new style to change(), which ignores an equal one and otherwise saves it, refreshes the
 * controls and redraws the preview. The preview's orientation stands outside this path, being
 * neither part of the style nor saved. The widgets must be built before the style is shown, and
 * showing it must not set off the handlers again.
 */
#include "views/FrameSettings.h"

#include "export/CameraFrame.h"
#include "platform/Settings.h"
#include "views/CommonWidgets.h"
#include "views/SettingsView.h"
#include "views/Theme.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QComboBox>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int previewHeight = 240;
constexpr int valueWidth = 52;

// A row of exclusive buttons, one per title; ids are the positions.
QButtonGroup* segments(QHBoxLayout* row, QWidget* parent, const QString& name, const QStringList& titles,
                       const QStringList& keys) {
    // The group belongs to the parent widget, which deletes it. Object names join the prefix and
    // the key, such as "frame.preview.landscape", so keys and titles must be in the same order.
    auto* group = new QButtonGroup(parent);
    QStringList names;
    for (const QString& key : keys)
        names << name + QLatin1Char('.') + key;
    row->addWidget(Look::segmented(group, names, titles, parent));
    return group;
}

QLabel* title(const QString& text, QWidget* parent) {
    QLabel* label = Look::label(text, 13, QFont::Normal, Theme::text, parent);
    // Keeps a text that looks like markup from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QString capitalised(const QString& text) {
    return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1);
}

}  // namespace

FrameSettings::FrameSettings(Settings& settings, QWidget* parent)
    : QScrollArea(parent), settings_(settings), style_(FrameStyle::load(settings)) {
    setObjectName(QStringLiteral("frameSettings"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    build();
    showStyle();
    redrawPreview();
}

QString FrameSettings::sizeLabel(double percent) {
    return QString::asprintf("%.1f %%", percent);
}

// Rounds instead of cutting: 1.15 * 100 can land just under 115 in binary and would otherwise show
// as 114 %.
QString FrameSettings::scaleLabel(double scale) {
    return QString::number(std::llround(scale * 100)) + QStringLiteral(" %");
}

// Both branches must return four titles, since showStyle() reads positions 0 to 3 without a check.
// In the centred layout left and right are parts of one line, hence the other wording.
QStringList FrameSettings::lineTitles(FrameStyle::Layout layout) {
    if (layout == FrameStyle::Layout::centered)
        return {QStringLiteral("First line, left part"), QStringLiteral("Second line, left part"),
                QStringLiteral("First line, right part"), QStringLiteral("Second line, right part")};
    return {QStringLiteral("Left, first line"), QStringLiteral("Left, second line"),
            QStringLiteral("Right, first line"), QStringLiteral("Right, second line")};
}

QString FrameSettings::helpText() {
    QStringList names;
    // The names come from the renderer's own list, so the help follows when that list changes.
    for (const QString& n : CameraFrame::placeholderNames())
        names.append(QLatin1Char('{') + n + QLatin1Char('}'));
    return QStringLiteral("Type any text and these values: ") + names.join(QLatin1Char(' ')) +
           QStringLiteral(
               ". An empty line is left out. Sizes are in % of the photo's short edge; the exported file "
               "keeps the size set in the export.");
}

void FrameSettings::pickColour(const QColor& colour) {
    // Converted first because a colour may be held in another model, such as HSV. An invalid
    // colour leaves the style as it was.
    const QColor rgb = colour.convertTo(QColor::Rgb);
    if (!rgb.isValid())
        return;
    // Holding each channel to 0..255 keeps it from spilling into its neighbour in the packed
    // number. Red 1, green 0.5 and blue 0 become 255, 128 and 0, which pack to 0xFF8000.
    auto channel = [](float c) { return qint64(std::clamp<long>(std::lround(double(c) * 255), 0, 255)); };
    FrameStyle s = style_;
    s.customColor = channel(rgb.redF()) * 65536 + channel(rgb.greenF()) * 256 + channel(rgb.blueF());
    change(s);
}

// Adds a titled slider with a value label to a section and returns the slider. The label is not
// returned; callers find it by the slider's name plus ".value". Callers connect only afterwards,
// because setting a range that starts above zero already moves the value.
QSlider* FrameSettings::slider(QVBoxLayout* section, const QString& text, const QString& name, int low, int high) {
    QWidget* parent = section->parentWidget();
    auto* row = new QHBoxLayout;
    row->addWidget(title(text, parent));
    row->addSpacing(12);
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(name);
    s->setRange(low, high);
    s->setSingleStep(1);
    s->setPageStep(1);
    row->addWidget(s, 1);
    QLabel* value = Look::label(QString(), 13, QFont::Normal, Theme::text2, parent);
    value->setObjectName(name + QStringLiteral(".value"));
    // A fixed width keeps the slider from changing length as the number gains or loses digits.
    value->setFixedWidth(valueWidth);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(value);
    section->addLayout(row);
    return s;
}

void FrameSettings::build() {
    // Has no parent until setWidget() at the end hands it to the scroll area, by which time its
    // layout is complete.
    auto* content = new QWidget;
    auto* form = new QVBoxLayout(content);
    form->setContentsMargins(20, 16, 20, 16);
    form->setSpacing(6);

    // The preview, its orientation and the starting styles.
    QVBoxLayout* top = SettingsForm::section(form, QString());
    // Runs while this is the first and only section, so the search cannot pick up a heading of the
    // sections added later.
    if (auto* heading = content->findChild<QLabel*>(QStringLiteral("sectionTitle")))
        heading->hide();
    auto* previewRow = new QHBoxLayout;
    previewRow->setContentsMargins(0, 6, 0, 6);
    previewRow->addStretch(1);
    preview_ = new QLabel(content);
    preview_->setObjectName(QStringLiteral("frame.preview"));
    // Only the height is fixed here; redrawPreview() sets the width to suit the picture, and the
    // stretches on both sides keep it centred.
    preview_->setFixedHeight(previewHeight);
    auto* shadow = new QGraphicsDropShadowEffect(preview_);
    shadow->setColor(QColor(0, 0, 0, 84));
    shadow->setBlurRadius(6);
    shadow->setOffset(0, 0);
    preview_->setGraphicsEffect(shadow);
    previewRow->addWidget(preview_);
    previewRow->addStretch(1);
    top->addLayout(previewRow);

    auto* orientationRow = new QHBoxLayout;
    orientationRow->addWidget(title(QStringLiteral("Preview"), content));
    orientationRow->addStretch(1);
    orientation_ = segments(orientationRow, content, QStringLiteral("frame.preview"),
                            {QStringLiteral("Landscape"), QStringLiteral("Portrait")},
                            {QStringLiteral("landscape"), QStringLiteral("portrait")});
    top->addLayout(orientationRow);
    connect(orientation_, &QButtonGroup::idClicked, this, [this](int id) {
        // Redraws directly, because change() would see an unchanged style and return without doing
        // anything.
        portrait_ = id == 1;
        redrawPreview();
    });

    auto* startRow = new QHBoxLayout;
    startRow->addWidget(title(QStringLiteral("Start from"), content));
    startRow->addStretch(1);
    const std::pair<QString, FrameStyle (*)()> starts[] = {
        {QStringLiteral("Classic white"), &FrameStyle::classicWhite},
        {QStringLiteral("Classic black"), &FrameStyle::classicBlack},
        {QStringLiteral("Minimal"), &FrameStyle::minimal},
    };
    for (const auto& [name, make] : starts) {
        auto* b = new QPushButton(name, content);
        b->setObjectName(name);
        // Replaces the whole style, line texts included. The pointer is copied by an init-capture,
        // since the loop variable is gone by the time of the click and C++17 does not let a lambda
        // capture a structured binding by name.
        connect(b, &QPushButton::clicked, this, [this, make = make] { change(make()); });
        startRow->addWidget(b);
    }
    top->addLayout(startRow);

    // Look.
    QVBoxLayout* look = SettingsForm::section(form, QStringLiteral("Look"));
    auto* backgroundRow = new QHBoxLayout;
    backgroundRow->addWidget(title(QStringLiteral("Background"), content));
    backgroundRow->addStretch(1);
    QStringList names, keys;
    // Button ids are positions in this list, so the click handler below and showStyle() must look
    // up the same list.
    for (FrameStyle::Background b : allFrameBackgrounds()) {
        keys.append(toString(b));
        names.append(capitalised(toString(b)));
    }
    background_ = segments(backgroundRow, content, QStringLiteral("frame.background"), names, keys);
    look->addLayout(backgroundRow);
    connect(background_, &QButtonGroup::idClicked, this, [this](int id) {
        FrameStyle s = style_;
        s.background = allFrameBackgrounds().value(id, FrameStyle::Background::white);
        change(s);
    });

    // A widget of its own instead of a bare layout, so that showStyle() can hide title and swatch
    // together.
    colourRow_ = new QWidget(content);
    auto* colourLine = new QHBoxLayout(colourRow_);
    colourLine->setContentsMargins(0, 0, 0, 0);
    colourLine->addWidget(title(QStringLiteral("Colour"), colourRow_));
    colourLine->addStretch(1);
    auto* swatch = new QPushButton(colourRow_);
    swatch->setObjectName(QStringLiteral("frame.colour"));
    swatch->setFixedSize(44, 24);
    colourButton_ = swatch;
    colourLine->addWidget(swatch);
    look->addWidget(colourRow_);
    connect(swatch, &QPushButton::clicked, this, [this] {
        // Opened without blocking, so the dialog lives on the heap and deletes itself on closing.
        // The colour arrives through colorSelected, which comes only when the dialog is accepted;
        // cancelling leaves the style alone.
        auto* dialog = new QColorDialog(QColor::fromRgb(QRgb(0xFF000000u | style_.rgb())), this);
        dialog->setObjectName(QStringLiteral("frame.colourDialog"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setOption(QColorDialog::ShowAlphaChannel, false);
        dialog->setOption(QColorDialog::DontUseNativeDialog, true);
        connect(dialog, &QColorDialog::colorSelected, this, [this](const QColor& c) { pickColour(c); });
        dialog->open();
    });

    border_ = slider(look, QStringLiteral("Sides and top"), QStringLiteral("frame.border"), 0, 20);
    borderValue_ = content->findChild<QLabel*>(QStringLiteral("frame.border.value"));
    // The slider counts half percents, as it can hold only whole numbers: position 7 is 3.5 %, and
    // the range 0 to 20 covers 0 to 10 %.
    connect(border_, &QSlider::valueChanged, this, [this](int v) {
        FrameStyle s = style_;
        s.border = v / 2.0;
        change(s);
    });
    band_ = slider(look, QStringLiteral("Band under the photo"), QStringLiteral("frame.band"), 8, 60);
    bandValue_ = content->findChild<QLabel*>(QStringLiteral("frame.band.value"));
    // Half percents again: 8 to 60 stands for 4 to 30 %.
    connect(band_, &QSlider::valueChanged, this, [this](int v) {
        FrameStyle s = style_;
        s.band = v / 2.0;
        change(s);
    });

    auto* fontRow = new QHBoxLayout;
    fontRow->addWidget(title(QStringLiteral("Font"), content));
    fontRow->addStretch(1);
    font_ = new QComboBox(content);
    font_->setObjectName(QStringLiteral("frame.font"));
    // Filled before the signal is connected. The first item added to an empty box becomes the
    // current one, and a connected handler would then overwrite the loaded font.
    for (FrameStyle::Font f : allFrameFonts())
        font_->addItem(CameraFrame::fontTitle(f), int(f));
    fontRow->addWidget(font_);
    look->addLayout(fontRow);
    connect(font_, &QComboBox::currentIndexChanged, this, [this](int index) {
        FrameStyle s = style_;
        s.font = allFrameFonts().value(index, FrameStyle::Font::system);
        change(s);
    });

    textScale_ = slider(look, QStringLiteral("Text size"), QStringLiteral("frame.textScale"), 10, 32);
    textScaleValue_ = content->findChild<QLabel*>(QStringLiteral("frame.textScale.value"));
    // Steps of a twentieth: 10 to 32 stands for 0.5 to 1.6, and position 19 gives 0.95, shown as
    // 95 %.
    connect(textScale_, &QSlider::valueChanged, this, [this](int v) {
        FrameStyle s = style_;
        s.textScale = v / 20.0;
        change(s);
    });

    auto* layoutRow = new QHBoxLayout;
    layoutRow->addWidget(title(QStringLiteral("Text"), content));
    layoutRow->addStretch(1);
    // These titles are written out by hand, yet the ids are looked up in allFrameLayouts(), so
    // their order must match that list.
    layout_ = segments(layoutRow, content, QStringLiteral("frame.layout"),
                       {QStringLiteral("Left and right"), QStringLiteral("Centred")},
                       {QStringLiteral("columns"), QStringLiteral("centered")});
    look->addLayout(layoutRow);
    connect(layout_, &QButtonGroup::idClicked, this, [this](int id) {
        FrameStyle s = style_;
        s.layout = allFrameLayouts().value(id, FrameStyle::Layout::columns);
        change(s);
    });

    // Lines.
    QVBoxLayout* lines = SettingsForm::section(form, QStringLiteral("Lines"));
    // The order top left, bottom left, top right, bottom right is shared with the handler's array
    // below, lineTitles() and showStyle(). Changing it in one place would send text to the wrong
    // field.
    const QString fieldNames[] = {QStringLiteral("frame.topLeft"), QStringLiteral("frame.bottomLeft"),
                                  QStringLiteral("frame.topRight"), QStringLiteral("frame.bottomRight")};
    for (int i = 0; i < 4; ++i) {
        auto* row = new QHBoxLayout;
        lineTitles_[i] = title(QString(), content);
        lineTitles_[i]->setObjectName(fieldNames[i] + QStringLiteral(".title"));
        lineTitles_[i]->setMinimumWidth(170);
        row->addWidget(lineTitles_[i]);
        lines_[i] = new QLineEdit(content);
        lines_[i]->setObjectName(fieldNames[i]);
        row->addWidget(lines_[i], 1);
        lines->addLayout(row);
        // textEdited reports only the user's typing, not setText(), so showStyle() can fill the
        // fields without coming back here.
        connect(lines_[i], &QLineEdit::textEdited, this, [this, i](const QString& text) {
            FrameStyle s = style_;
            QString* fields[] = {&s.topLeft, &s.bottomLeft, &s.topRight, &s.bottomRight};
            *fields[i] = text;
            change(s);
        });
    }
    QLabel* help = SettingsForm::note(lines, helpText());
    help->setObjectName(QStringLiteral("frame.help"));
    help->setTextFormat(Qt::PlainText);

    form->addStretch(1);
    setWidget(content);
}

void FrameSettings::change(const FrameStyle& style) {
    // Spares a write to the settings and a render when nothing differs, for instance when the
    // chosen segment is clicked again.
    if (style == style_)
        return;
    // Assigned first, because saving, showing and drawing below all read the member.
    style_ = style;
    style_.save(settings_);
    showStyle();
    redrawPreview();
}

void FrameSettings::showStyle() {
    // Sliders and the font box also signal when set from code. Unblocked, a stored border of 3.3
    // would put the slider at 7, and its handler would save 3.5 in its place. The button groups
    // need no blocker: they are connected through idClicked, which setChecked() does not emit.
    const QSignalBlocker a(border_), b(band_), c(textScale_), d(font_);
    orientation_->button(portrait_ ? 1 : 0)->setChecked(true);
    // The position in the list is the button's id, so the style's value has to be in that list;
    // the same holds for the layout below.
    background_->button(int(allFrameBackgrounds().indexOf(style_.background)))->setChecked(true);
    layout_->button(int(allFrameLayouts().indexOf(style_.layout)))->setChecked(true);
    colourRow_->setVisible(style_.background == FrameStyle::Background::custom);
    // The clamp keeps the stored number within 24 bits, so it cannot reach into the alpha byte.
    const QColor colour =
        QColor::fromRgb(QRgb(0xFF000000u | unsigned(std::clamp<qint64>(style_.customColor, 0, 0xFFFFFF))));
    colourButton_->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;border:1px solid #3a3a3a;border-radius:5px;}").arg(colour.name()));
    border_->setValue(int(std::lround(style_.border * 2)));
    band_->setValue(int(std::lround(style_.band * 2)));
    textScale_->setValue(int(std::lround(style_.textScale * 20)));
    // Taken from the style, not the slider, so a value between two slider positions is shown as it
    // is stored.
    borderValue_->setText(sizeLabel(style_.border));
    bandValue_->setText(sizeLabel(style_.band));
    textScaleValue_->setText(scaleLabel(style_.textScale));
    font_->setCurrentIndex(int(allFrameFonts().indexOf(style_.font)));
    const QStringList titles = lineTitles(style_.layout);
    const QString texts[] = {style_.topLeft, style_.bottomLeft, style_.topRight, style_.bottomRight};
    for (int i = 0; i < 4; ++i) {
        lineTitles_[i]->setText(titles[i]);
        // Left alone while it shows the text: setting it would move the cursor of someone typing.
        if (lines_[i]->text() != texts[i])
            lines_[i]->setText(texts[i]);
    }
}

void FrameSettings::redrawPreview() {
    // The sample is 3:2 in either orientation, with the sides swapped for portrait.
    const auto photo = CameraFrame::samplePhoto(portrait_ ? 800 : 1200, portrait_ ? 1200 : 800);
    const auto framed = photo ? CameraFrame::render(*photo, CameraFrame::sample(), style_) : std::nullopt;
    // Reached when either the sample photo or the render yields nothing; the label then shows no
    // picture.
    if (!framed) {
        preview_->clear();
        return;
    }
    const qreal ratio = devicePixelRatioF();
    // Scaled to device pixels to stay sharp on dense screens. At ratio 2 the image is made 480
    // pixels high, and the ratio set on the pixmap below brings it back to 240 points.
    QPixmap pixmap =
        QPixmap::fromImage(framed->scaledToHeight(int(std::lround(previewHeight * ratio)), Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    // Back in points: a framed image of 1200 by 900 is scaled to 640 by 480 at ratio 2, so the
    // label becomes 320 wide and fits the picture without empty sides.
    preview_->setFixedWidth(int(std::lround(pixmap.width() / ratio)));
    preview_->setPixmap(pixmap);
}
