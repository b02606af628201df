/*
 * Builds the sheet that matches the open folder's photos against GPX tracks by capture time and
 * places them. useFiles() loads the track, matched() works out a point for each photo that fits
 * the current shift, gap and filter, and place() hands that result to the library. The controls
 * store their value in the settings and then call refresh(), which recomputes the match and
 * redraws every line of text, so the preview and the Place button show the same numbers. Once
 * something is placed, result_ blocks a second placing until useFiles() clears it.
 */
#include "views/GPXSheet.h"

#include "library/FolderState.h"
#include "library/Library.h"
#include "library/LocationState.h"
#include "library/Locations.h"
#include "library/PhotoDetails.h"
#include "location/GPXSummary.h"
#include "platform/Settings.h"
#include "views/CommonWidgets.h"
#include "views/Panes.h"
#include "views/Theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr int sheetWidth = 520;
// The names under which the controls' values are stored. A renamed key would lose the user's saved
// choice and fall back to the default.
const QString offsetKey = QStringLiteral("gpxOffsetHours");
const QString gapKey = QStringLiteral("gpxMaxGapMinutes");
const QString missingKey = QStringLiteral("gpxOnlyMissing");

// "0 h", "+1.0 h", "-0.5 h".
class HoursBox : public QDoubleSpinBox {
public:
    using QDoubleSpinBox::QDoubleSpinBox;

protected:
    // Zero gets no sign or decimal; any other value shows its sign, so 1 becomes "+1.0 h". The
    // decimal sign is a point in every locale, which is what valueFromText() reads back.
    QString textFromValue(double value) const override {
        if (value == 0)
            return QStringLiteral("0 h");
        return QString::asprintf("%+.1f h", value);
    }
    // Undoes textFromValue(): "+1.5 h" is stripped to "+1.5" and read as 1.5. Text that is not a
    // number reads as 0.
    double valueFromText(const QString& text) const override {
        QString t = text;
        t.remove(QStringLiteral("h")).remove(u' ');
        return t.toDouble();
    }
    // The stock check expects a bare number and would turn down the " h" that textFromValue()
    // writes. The range set on the box still bounds the value.
    QValidator::State validate(QString&, int&) const override { return QValidator::Acceptable; }
};

// Changes only the text colour, on a copy of the label's palette, so its other colours stay.
void colour(QLabel* label, const QColor& c) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, c);
    label->setPalette(p);
}

}  // namespace

GPXSheet::GPXSheet(Library& library, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), library_(library), dismiss_(std::move(dismiss)) {
    Look::sheetSurface(this, QStringLiteral("sheet.gpx"));
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    column->addWidget(Look::label(QStringLiteral("Match GPX track"), 18, QFont::DemiBold, Theme::text, this));
    QLabel* about = Look::label(QStringLiteral("Places photos where your phone, watch or GPS logger was when they were "
                                               "taken. Uses the capture time with the camera clock offsets (Photo › "
                                               "Camera Clocks)."),
                                12, QFont::Normal, Theme::text2, this);
    about->setWordWrap(true);
    column->addWidget(about);

    auto* fileRow = new QHBoxLayout;
    chooseButton_ = new StyledButton(StyledButton::Look::secondary, 26, QStringLiteral("Choose GPX Files…"), this);
    chooseButton_->setObjectName(QStringLiteral("gpx.choose"));
    connect(chooseButton_, &QAbstractButton::clicked, this, &GPXSheet::choose);
    fileRow->addWidget(chooseButton_);
    fileName_ = new FittedLabel(13, QFont::Normal, Theme::text2, this);
    fileRow->addWidget(fileName_, 1);
    column->addLayout(fileRow);

    points_ = Look::label(QString(), 12, QFont::Normal, Theme::text2, this);
    points_->setObjectName(QStringLiteral("gpx.points"));
    column->addWidget(points_);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    grid->addWidget(Look::label(QStringLiteral("Shift photo times"), 13, QFont::Normal, Theme::text, this), 0, 0);
    offset_ = new HoursBox(this);
    offset_->setObjectName(QStringLiteral("gpx.offset"));
    offset_->setRange(-14, 14);
    offset_->setSingleStep(0.5);
    offset_->setDecimals(1);
    offset_->setFont(Look::equalDigits(Look::font(13, QFont::Normal)));
    // A stored 20 is cut to 14. NaN would slip through the clamp, as its comparisons are all
    // false, so a value that is not finite becomes 0 first.
    const double stored = library_.settings().doubleValue(offsetKey).value_or(0);
    offset_->setValue(std::isfinite(stored) ? std::clamp(stored, -14.0, 14.0) : 0.0);
    auto* offsetRow = new QHBoxLayout;
    offsetRow->addWidget(offset_);
    offsetRow->addWidget(
        Look::label(QStringLiteral("e.g. +1 if the camera was an hour behind"), 11, QFont::Normal, Theme::text2, this));
    offsetRow->addStretch(1);
    grid->addLayout(offsetRow, 0, 1);
    grid->addWidget(Look::label(QStringLiteral("Max distance in time"), 13, QFont::Normal, Theme::text, this), 1, 0);
    gap_ = new QComboBox(this);
    gap_->setObjectName(QStringLiteral("gpx.gap"));
    gap_->setFixedWidth(120);
    static const std::pair<const char*, int> gaps[] = {{"1 min", 1}, {"5 min", 5}, {"15 min", 15}, {"1 hour", 60}};
    for (const auto& [text, minutes] : gaps)
        gap_->addItem(QString::fromLatin1(text), minutes);
    const double gapMinutes = library_.settings().doubleValue(gapKey).value_or(5);
    const int gapIndex = gap_->findData(int(gapMinutes));
    // A stored gap that is none of the choices, such as 7, falls back to index 1, the 5 minutes
    // that are also the default.
    gap_->setCurrentIndex(gapIndex >= 0 ? gapIndex : 1);
    grid->addWidget(gap_, 1, 1, Qt::AlignLeft);
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);

    onlyMissing_ = new QCheckBox(QStringLiteral("Only photos without a location"), this);
    onlyMissing_->setObjectName(QStringLiteral("gpx.onlyMissing"));
    onlyMissing_->setChecked(library_.settings().boolValue(missingKey).value_or(true));
    column->addWidget(onlyMissing_);

    preview_ = Look::label(QString(), 13, QFont::Medium, Theme::text, this);
    preview_->setObjectName(QStringLiteral("gpx.preview"));
    preview_->setWordWrap(true);
    column->addWidget(preview_);
    resultLine_ = Look::label(QString(), 13, QFont::Normal, Theme::ok, this);
    resultLine_->setObjectName(QStringLiteral("gpx.result"));
    column->addWidget(resultLine_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new StyledButton(StyledButton::Look::secondary, 28, QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("gpx.cancel"));
    connect(cancel_, &QAbstractButton::clicked, this, [this] {
        if (dismiss_)
            dismiss_();
    });
    buttons->addWidget(cancel_);
    place_ = new StyledButton(StyledButton::Look::primary, 28, QStringLiteral("Place 0 Photos"), this);
    place_->setObjectName(QStringLiteral("gpx.place"));
    connect(place_, &QAbstractButton::clicked, this, &GPXSheet::place);
    buttons->addWidget(place_);
    column->addLayout(buttons);

    // Connected only now that the controls hold their stored values and all widgets exist: loading
    // a value must not write it back, and refresh() uses nearly every widget of the sheet.
    connect(offset_, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        library_.settings().set(offsetKey, v);
        refresh();
    });
    connect(gap_, &QComboBox::currentIndexChanged, this, [this] {
        library_.settings().set(gapKey, double(gap_->currentData().toInt()));
        refresh();
    });
    connect(onlyMissing_, &QCheckBox::toggled, this, [this](bool on) {
        library_.settings().set(missingKey, on);
        refresh();
    });
    connect(&library_, &Library::locationsChanged, this, [this] { refresh(); });
    connect(&library_, &Library::photosChanged, this, [this] { refresh(); });

    // Starts with the folder's own tracks, without drawing their path on the map.
    if (files_.isEmpty() && !library_.locations().folderGPX().isEmpty())
        useFiles(library_.locations().folderGPX(), false);
    // Needed when the folder has no tracks; otherwise useFiles() has refreshed already.
    refresh();
}

void GPXSheet::install() {
    Sheets::install(AppSheet::Kind::gpx,
                    [](Library& library, const AppSheet&, std::function<void()> dismiss, QWidget* parent) -> QWidget* {
                        return new GPXSheet(library, std::move(dismiss), parent);
                    });
}

double GPXSheet::offsetHours() const {
    return offset_->value();
}

// The box holds minutes and the track takes its gap in seconds, so "5 min" gives 300.
double GPXSheet::maxGapSeconds() const {
    return double(gap_->currentData().toInt()) * 60.0;
}

bool GPXSheet::onlyMissing() const {
    return onlyMissing_->isChecked();
}

// True if the photo has a location from a sidecar or from its own file.
bool GPXSheet::known(const QString& key) const {
    const LocationState& l = library_.locations();
    if (l.sidecarLocations().contains(key))
        return true;
    const auto it = l.fileLocations().constFind(key);
    // The entry for a file can be there and still be empty, so finding the key is not enough.
    return it != l.fileLocations().cend() && it->has_value();
}

// Computes the placing without changing anything; refresh() uses it for the preview and place()
// for the real thing. Without track points it returns an empty hash.
QHash<QString, GeoPoint> GPXSheet::matched() const {
    QHash<QString, GeoPoint> out;
    if (track_.points.empty())
        return out;
    // Hours to milliseconds, rounded to a whole second: 1.5 h is 5400 s, or 5,400,000 ms. A
    // positive shift looks the photo up later on the track, as a camera that was behind needs.
    const qint64 shift = qint64(std::llround(offsetHours() * 3600.0)) * 1000;
    const QList<Photo>& photos = library_.folder().photos();
    // Photos and keys run in parallel: index i must mean the same photo in both lists.
    const QStringList& keys = library_.folder().photoKeys();
    for (qsizetype i = 0; i < photos.size(); ++i) {
        if (onlyMissing() && known(keys[i]))
            continue;
        const qint64 t = library_.photoDetails().captureDate(photos[i]).toMSecsSinceEpoch() + shift;
        // An empty answer from the track leaves the photo out of the result.
        if (auto point = track_.location(t, maxGapSeconds()))
            out.insert(keys[i], *point);
    }
    return out;
}

// Counts the photos that matched() skips only because they have a location already. With the
// filter off, matched() includes them, so the count is 0 and none is counted twice. If 5 photos
// without a location and 3 with one fit the track, the filter gives 5 and 3, and no filter gives 8
// and 0.
int GPXSheet::alreadyPlaced() const {
    if (track_.points.empty() || !onlyMissing())
        return 0;
    const qint64 shift = qint64(std::llround(offsetHours() * 3600.0)) * 1000;
    const QList<Photo>& photos = library_.folder().photos();
    const QStringList& keys = library_.folder().photoKeys();
    int n = 0;
    for (qsizetype i = 0; i < photos.size(); ++i) {
        if (!known(keys[i]))
            continue;
        // The shift and gap must be applied just as in matched(), or the two counts would describe
        // different matches.
        const qint64 t = library_.photoDetails().captureDate(photos[i]).toMSecsSinceEpoch() + shift;
        n += track_.location(t, maxGapSeconds()) ? 1 : 0;
    }
    return n;
}

void GPXSheet::useFiles(const QStringList& files, bool drawPath) {
    files_ = files;
    track_ = GPXTrack::read(files_);
    // A new track is a new placing: clearing the result hides the old message and lets Place work
    // again.
    result_.reset();
    if (drawPath)
        library_.places().setGPXPath(track_.segments(900, 1500));
    refresh();
}

void GPXSheet::choose() {
    const QStringList chosen = QFileDialog::getOpenFileNames(this, QStringLiteral("Choose one or more GPX track logs"),
                                                             QString(), QStringLiteral("GPX track logs (*.gpx *.GPX)"));
    // A cancelled dialog returns an empty list and leaves the current track and result as they
    // are.
    if (!chosen.isEmpty())
        useFiles(chosen, true);
}

void GPXSheet::place() {
    const QHash<QString, GeoPoint> points = matched();
    // The Return key gets here without the button, so its disabled state is no protection and both
    // conditions are checked again.
    if (points.isEmpty() || result_)
        return;
    const int n = library_.places().setLocations(points);
    // The message gives the number that setLocations() returned, not the size of the match.
    result_ = QStringLiteral("%1 photos placed \u00B7 Ctrl+Z undoes").arg(n);
    refresh();
}

void GPXSheet::refresh() {
    chooseButton_->setText(files_.isEmpty() ? QStringLiteral("Choose GPX Files…")
                                            : QStringLiteral("Choose Other Files…"));
    fileName_->setVisible(!files_.isEmpty());
    fileName_->setText(files_.size() == 1 ? QFileInfo(files_.first()).fileName()
                                          : QStringLiteral("%1 files").arg(files_.size()));
    points_->setVisible(!files_.isEmpty());
    // The first and last points are shown as the time range, which counts on the points being in
    // time order.
    if (!track_.points.empty()) {
        const QLocale locale;
        const auto when = [&](qint64 ms) {
            return locale.toString(QDateTime::fromMSecsSinceEpoch(ms), QLocale::ShortFormat);
        };
        points_->setText(QStringLiteral("%1 points \u00B7 %2 \u2013 %3")
                             .arg(locale.toString(qlonglong(track_.points.size())), when(track_.points.front().timeMs),
                                  when(track_.points.back().timeMs)));
        colour(points_, Theme::text2);
    } else {
        points_->setText(QStringLiteral("No points with a time in these files."));
        colour(points_, Theme::reject);
    }
    const QHash<QString, GeoPoint> m = matched();
    const int kept = onlyMissing() ? alreadyPlaced() : 0;
    preview_->setVisible(!files_.isEmpty());
    preview_->setText(gpxSummary(int(m.size()), int(library_.folder().photos().size()), kept));
    // The warning colour is for a track that fits nothing. If photos that keep their location fit
    // it, the track is right and there is just nothing left to place.
    colour(preview_, m.size() > 0 || kept > 0 ? Theme::text : Theme::reject);
    resultLine_->setVisible(result_.has_value());
    resultLine_->setText(result_ ? QStringLiteral("\u2714 ") + *result_ : QString());
    // The button closes the sheet in both cases; after placing there is nothing to cancel.
    cancel_->setText(result_ ? QStringLiteral("Done") : QStringLiteral("Cancel"));
    place_->setText(QStringLiteral("Place %1 Photos").arg(m.size()));
    place_->setEnabled(!m.isEmpty() && !result_);
    // Lines appear and vanish above and the preview can wrap, so the height is fitted last; the
    // width is fixed.
    adjustSize();
}

void GPXSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

// Gets the keys that the focused control did not take. Escape closes the sheet and Return places,
// as the two buttons do.
void GPXSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (dismiss_)
            dismiss_();
        // dismiss_() may end the sheet's life, so nothing of it is touched afterwards.
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        place();
        return;
    }
    QWidget::keyPressEvent(event);
}
