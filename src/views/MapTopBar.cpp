#include "views/MapTopBar.h"

#include "library/FolderState.h"
#include "library/Library.h"
#include "library/LocationState.h"
#include "library/Locations.h"
#include "platform/Settings.h"
#include "views/CommonWidgets.h"
#include "views/SmallWidgets.h"
#include "views/Theme.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>

namespace {

QString grouped(qsizetype n) {
    return QLocale().toString(qlonglong(n));
}

// A progress pill: a small spinner and its text on a dark rounded plate.
class ProgressPill : public QWidget {
public:
    ProgressPill(const QString& objectName, QLabel*& label, QWidget* parent) : QWidget(parent) {
        setObjectName(objectName);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 3, 8, 3);
        row->setSpacing(6);
        row->addWidget(new Spinner(10, this));
        label = Look::label(QString(), 12, QFont::Normal, Theme::text2, this);
        label->setFont(Look::equalDigits(Look::font(12, QFont::Normal)));
        row->addWidget(label);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, int(255 * 0.65)));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
};

QPushButton* toggle(const QString& title, const QString& objectName, const QString& help, QWidget* parent) {
    auto* b = new QPushButton(title, parent);
    b->setObjectName(objectName);
    b->setCheckable(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedHeight(28);
    b->setFont(Look::font(12));
    b->setToolTip(help);
    b->setStyleSheet(
        QStringLiteral("QPushButton{background:#222222;color:#a3a3a3;border:1px solid #3a3a3a;"
                       "border-radius:6px;padding:0 10px;}"
                       "QPushButton:checked{background:#3a3a3a;color:#ececec;}"));
    return b;
}

}  // namespace

MapTopBar::MapTopBar(Library& library, std::function<QList<qint64>()> shown, std::function<void()> fitAll,
                     QWidget* parent)
    : QWidget(parent), lib_(library), shown_(std::move(shown)), fitAllAction_(std::move(fitAll)) {
    setObjectName(QStringLiteral("map.topBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12 + 48, 12);
    row->setSpacing(8);

    status_ = new Pill(this);
    status_->setObjectName(QStringLiteral("map.status"));
    row->addWidget(status_);
    writing_ = new ProgressPill(QStringLiteral("map.writing"), writingLabel_, this);
    row->addWidget(writing_);
    reading_ = new ProgressPill(QStringLiteral("map.reading"), readingLabel_, this);
    row->addWidget(reading_);
    row->addStretch(1);

    showAll_ = new StyledButton(StyledButton::Look::primary, 28, QStringLiteral("Show all photos"), this);
    showAll_->setObjectName(QStringLiteral("map.showAll"));
    connect(showAll_, &QAbstractButton::clicked, this, [this] { lib_.places().setPlacing(false); });
    row->addWidget(showAll_);
    // Escape leaves placing mode too: the culling view's Escape order has it.

    showMissing_ = new StyledButton(StyledButton::Look::primary, 28, QString(), this);
    showMissing_->setObjectName(QStringLiteral("map.showMissing"));
    showMissing_->setSymbol(Symbol::mapPinSlash);
    showMissing_->setToolTip(
        QStringLiteral("Show only the photos that have no location in the filmstrip, to place them on the map"));
    connect(showMissing_, &QAbstractButton::clicked, this, [this] { lib_.places().setPlacing(true); });
    row->addWidget(showMissing_);

    fitAll_ = new StyledButton(StyledButton::Look::secondary, 28, QStringLiteral("Fit all"), this);
    fitAll_->setObjectName(QStringLiteral("map.fitAll"));
    connect(fitAll_, &QAbstractButton::clicked, this, [this] {
        if (fitAllAction_)
            fitAllAction_();
    });
    row->addWidget(fitAll_);

    heat_ = toggle(QStringLiteral("Heatmap"), QStringLiteral("map.heat"),
                   QStringLiteral("Show where most photos were taken"), this);
    connect(heat_, &QAbstractButton::toggled, this, [this](bool on) { setSetting(MapSettings::heat, on); });
    row->addWidget(heat_);
    gpx_ = toggle(QStringLiteral("GPX path"), QStringLiteral("map.gpx"),
                  QStringLiteral("Show the GPX track. A click next to it places the photo on the path; Alt+click "
                                 "moves a photo that already has a location."),
                  this);
    connect(gpx_, &QAbstractButton::toggled, this, [this](bool on) { setSetting(MapSettings::gpx, on); });
    row->addWidget(gpx_);

    style_ = new QButtonGroup(this);
    QWidget* picker = Look::segmented(style_, {QStringLiteral("map.styleMap"), QStringLiteral("map.styleSatellite")},
                                      {QStringLiteral("Map"), QStringLiteral("Satellite")}, this);
    picker->setObjectName(QStringLiteral("map.style"));
    picker->setAccessibleName(QStringLiteral("Map style"));
    picker->setFixedWidth(150);
    for (QAbstractButton* b : style_->buttons())
        b->setFixedHeight(28);
    connect(style_, &QButtonGroup::idClicked, this, [this](int id) { setSetting(MapSettings::satellite, id == 1); });
    row->addWidget(picker);

    connect(&lib_, &Library::locationsChanged, this, &MapTopBar::refresh);
    connect(&lib_, &Library::visibleChanged, this, &MapTopBar::refresh);
    connect(&lib_, &Library::photosChanged, this, &MapTopBar::refresh);
    connect(&lib_, &Library::viewChanged, this, [this](ViewChanges changes) {
        if (changes & ViewChange::placing)
            refresh();
    });
    refresh();
}

void MapTopBar::setPinCount(int count) {
    pinCount_ = count;
    refresh();
}

int MapTopBar::missingCount() const {
    const QList<Photo>& photos = lib_.folder().photos();
    int missing = 0;
    for (qint64 id : shown_ ? shown_() : QList<qint64>()) {
        if (id < 0 || id >= photos.size())
            continue;
        if (lib_.places().locationKnown(photos[id]) && !lib_.location(photos[id]))
            ++missing;
    }
    return missing;
}

QString MapTopBar::writingText() const {
    const int n = lib_.locations().pendingFileWrites();
    return QStringLiteral("Writing location into ") + QString::number(n) + QLatin1Char(' ') +
           (n == 1 ? QStringLiteral("photo") : QStringLiteral("photos")) + QStringLiteral("\u2026");
}

QString MapTopBar::readingText() const {
    const LocationState& l = lib_.locations();
    return QStringLiteral("Reading locations ") + grouped(l.locateDone()) + QStringLiteral(" / ") +
           grouped(l.locateTotal());
}

QAbstractButton* MapTopBar::mapStyleButton(bool satellite) const {
    return style_->button(satellite ? 1 : 0);
}

void MapTopBar::refresh() {
    // Counting is left for when the map is on screen.
    if (!isVisible())
        return;
    const LocationState& l = lib_.locations();
    const int missing = missingCount();
    QString status = grouped(pinCount_) + QStringLiteral(" on map");
    if (missing >= 1)
        status += QStringLiteral(" \u00B7 ") + grouped(missing) + QStringLiteral(" without location");
    status_->set(status, false, QColor(200, 200, 200));

    writing_->setVisible(l.pendingFileWrites() >= 1);
    writingLabel_->setText(writingText());
    reading_->setVisible(l.locating());
    readingLabel_->setText(readingText());

    showAll_->setVisible(l.placing());
    showMissing_->setVisible(!l.placing() && missing >= 1);
    showMissing_->setText(QStringLiteral("Show ") + grouped(missing) + QStringLiteral(" without location"));
    fitAll_->setEnabled(pinCount_ > 0);

    const Settings& s = lib_.settings();
    const QSignalBlocker heatBlock(heat_), gpxBlock(gpx_);
    heat_->setChecked(s.boolValue(QLatin1String(MapSettings::heat)).value_or(true));
    gpx_->setChecked(s.boolValue(QLatin1String(MapSettings::gpx)).value_or(true));
    gpx_->setVisible(!l.gpxPath().isEmpty());
    mapStyleButton(s.boolValue(QLatin1String(MapSettings::satellite)).value_or(false))->setChecked(true);
    updateMask();
}

void MapTopBar::setSetting(const char* key, bool on) {
    lib_.settings().set(QLatin1String(key), on);
    emit settingsChanged();
}

bool MapTopBar::event(QEvent* event) {
    if (event->type() == QEvent::Show)
        refresh();
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)
        updateMask();
    return handled;
}

void MapTopBar::updateMask() {
    // Only the pills and controls take the pointer: the map stays draggable
    // and clickable between them.
    if (layout())
        layout()->activate();
    QRegion region;
    for (QObject* child : children())
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isHidden())
            region += w->geometry();
    setMask(region.isEmpty() ? QRegion(0, 0, 1, 1) : region);
}
