/*
 * Renders a thumbnail card with a count, and shows where the current photo was taken.
 * LocationSection::refresh is the one place that decides what is visible: it looks up the current
 * photo and its point, then creates, moves or deletes the mini map and sets the texts. The notices
 * only trigger it, and it reads all state afresh each time. MiniMap keeps the viewing distance
 * across point changes and resizes, for as long as the widget lives.
 */
#include "views/LocationSection.h"

#include "imaging/ImagePipeline.h"
#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "library/LocationState.h"
#include "library/ViewState.h"
#include "views/CommonWidgets.h"
#include "views/InspectorRows.h"
#include "views/MapCanvas.h"
#include "views/PaneNotices.h"
#include "views/SmallWidgets.h"
#include "views/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace DragBadge {

namespace {
constexpr double padding = 8;
constexpr QSizeF cardSize(72, 48);
}  // namespace

// In points within the pixmap: the card covers x 8 to 80 and y 8 to 56 of an 88 by 64 picture.
QRectF cardRect() {
    return QRectF(QPointF(padding, padding), cardSize);
}

QPixmap render(const QImage& thumbnail, int count, double dpr) {
    // The capsule stands 6 points out of the card's corner, inside the padding.
    const QSizeF size(cardSize.width() + 2 * padding, cardSize.height() + 2 * padding);
    // The pixmap is allocated in device pixels, 176 by 128 at a ratio of 2. With the ratio set
    // before the painter is opened, everything below can be drawn in points.
    QPixmap out((size * dpr).toSize());
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF card = cardRect();
    QPainterPath clip;
    clip.addRoundedRect(card, 5, 5);
    // The clip is for the picture only; restore drops it again, as the capsule reaches outside the
    // card and would be cut.
    p.save();
    p.setClipPath(clip);
    if (thumbnail.isNull()) {
        p.fillRect(card, QColor(38, 38, 38));
    } else {
        // Aspect fill: the picture covers the card, the overflow cut off.
        const QSizeF scaled = QSizeF(thumbnail.size()).scaled(card.size(), Qt::KeepAspectRatioByExpanding);
        // Centres the scaled picture on the card. A square thumbnail grows to 72 by 72, so its top
        // lies at 32 - 36 = -4, and 12 points are cut off both above and below the card.
        const QRectF target(card.center().x() - scaled.width() / 2, card.center().y() - scaled.height() / 2,
                            scaled.width(), scaled.height());
        p.drawImage(target, thumbnail);
    }
    p.restore();
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on its path, so the inset of 1 keeps the frame within the
    // card.
    p.drawRoundedRect(card.adjusted(1, 1, -1, -1), 4, 4);
    if (count >= 2) {
        const QString text = QString::number(count);
        const QFont font = Look::font(11, QFont::Bold);
        const QFontMetricsF m(font);
        const QSizeF capsule(m.horizontalAdvance(text) + 12, m.height() + 2);
        // Anchored at its right edge, so a longer number grows to the left over the card and not
        // out of the pixmap.
        const QRectF box(card.right() + 6 - capsule.width(), card.top() - 6, capsule.width(), capsule.height());
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::pick);
        p.drawRoundedRect(box, capsule.height() / 2, capsule.height() / 2);
        p.setFont(font);
        p.setPen(Theme::pickInk);
        p.drawText(box, Qt::AlignCenter, text);
    }
    return out;
}

// Takes only what the thumbnail store returns at once; without an image the card is drawn as a
// plain grey field.
QPixmap render(ImagePipeline& pipeline, const QString& displayURL, int count, double dpr) {
    return render(pipeline.thumbs.object(displayURL).value_or(QImage()), count, dpr);
}

}  // namespace DragBadge

MiniMap::MiniMap(const GeoPoint& point, QWidget* parent) : QWidget(parent), point_(point) {
    canvas_ = new MapCanvas(nullptr, this);
    canvas_->setObjectName(QStringLiteral("location.miniMapCanvas"));
    canvas_->setHeat(false);
    canvas_->setStepperTop(8);
    canvas_->setMarker(point_);
    // The distance the user leaves at the end of each zoom or pan.
    connect(canvas_, &MapCanvas::cameraSettled, this, [this](const MapRect&, double metres) {
        // A canvas without height has no meaningful distance on view, so its reports must not
        // replace the remembered one.
        if (canvas_->height() > 0)
            distance_ = metres;
    });
}

// Leaves the camera alone when the point is unchanged. LocationSection::refresh calls this on many
// notices, and each would otherwise undo the user's panning. A new point is shown at the distance
// last used.
void MiniMap::setPoint(const GeoPoint& point) {
    if (point == point_)
        return;
    point_ = point;
    canvas_->setMarker(point_);
    canvas_->lookAt(point_, distance_, false);
}

void MiniMap::resizeEvent(QResizeEvent*) {
    // Inside the 1-point border, clipped to the rounded corners.
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    canvas_->setGeometry(inner);
    QPainterPath round;
    round.addRoundedRect(QRectF(0, 0, inner.width(), inner.height()), 5, 5);
    // The mask is in the canvas's own coordinates, hence the path from 0, 0. Its radius of 5 fits
    // inside the border's radius of 6.
    canvas_->setMask(QRegion(round.toFillPolygon().toPolygon()));
    // lookAt can lead to a cameraSettled report, whose handler writes distance_. Putting the value
    // back keeps a resize from changing the distance the user chose.
    const double keep = distance_;
    canvas_->lookAt(point_, keep, false);
    distance_ = keep;
}

// Draws only the border; the canvas is a child inset by 1 on each side, so it does not cover this
// line.
void MiniMap::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Theme::border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

// Keeps references to the four state objects, which must therefore outlive the section. The
// notices are only connected to, not stored. openMap is called without a check and has to hold a
// function.
LocationSection::LocationSection(const LocationState& locations, const FolderState& folder, const BrowseState& browse,
                                 const ViewState& view, std::function<void()> openMap, PaneNotices& notices,
                                 QWidget* parent)
    : QWidget(parent),
      locations_(locations),
      folder_(folder),
      browse_(browse),
      view_(view),
      openMap_(std::move(openMap)) {
    setObjectName(QStringLiteral("inspector.location"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* heading = new QHBoxLayout;
    heading->setContentsMargins(0, 0, 0, 0);
    heading->addWidget(new SectionTitle(QStringLiteral("Location"), this));
    heading->addStretch(1);
    mapButton_ = new QPushButton(this);
    mapButton_->setObjectName(QStringLiteral("location.openMap"));
    mapButton_->setFlat(true);
    mapButton_->setFocusPolicy(Qt::NoFocus);
    mapButton_->setCursor(Qt::PointingHandCursor);
    mapButton_->setFont(Look::font(11));
    mapButton_->setToolTip(QStringLiteral("Map of all photos (M)"));
    mapButton_->setStyleSheet(
        QStringLiteral("QPushButton{border:none;background:transparent;padding:0;color:%1;}").arg(Theme::pick.name()));
    connect(mapButton_, &QPushButton::clicked, this, [this] { openMap_(); });
    heading->addWidget(mapButton_);
    column->addLayout(heading);

    // The box has a fixed height and stays in the column for good, while the mini map inside it
    // comes and goes; hiding the box gives the space back.
    miniMapBox_ = new QWidget(this);
    miniMapBox_->setObjectName(QStringLiteral("location.miniMapBox"));
    miniMapBox_->setFixedHeight(140);
    auto* box = new QVBoxLayout(miniMapBox_);
    box->setContentsMargins(0, 0, 0, 0);
    column->addWidget(miniMapBox_);

    text_ = Look::label(QString(), 11, QFont::Normal, Theme::text, this);
    text_->setObjectName(QStringLiteral("location.text"));
    text_->setFont(Look::font(11, QFont::Normal, true));
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(text_);
    source_ = Look::label(QString(), 11, QFont::Normal, Theme::text2, this);
    source_->setObjectName(QStringLiteral("location.source"));
    column->addWidget(source_);
    note_ = Look::label(InspectorRows::missing, 12, QFont::Normal, Theme::text2, this);
    note_->setObjectName(QStringLiteral("location.note"));
    column->addWidget(note_);

    connect(&notices, &PaneNotices::currentChanged, this, &LocationSection::refresh);
    connect(&notices, &PaneNotices::photosChanged, this, &LocationSection::refresh);
    connect(&notices, &PaneNotices::folderChanged, this, &LocationSection::refresh);
    // Other view changes are skipped, since the mode is the only part of the view state that
    // refresh reads.
    connect(&notices, &PaneNotices::viewChanged, this, [this](ViewChanges changes) {
        if (changes & ViewChange::mode)
            refresh();
    });
    connect(&notices, &PaneNotices::locationsChanged, this, [this](LocationChanges changes) {
        if (changes & (LocationChange::sidecarLocations | LocationChange::fileLocations))
            refresh();
    });
    // Fills the texts and visibility for the state at construction, as no notice has arrived yet.
    refresh();
}

void LocationSection::refresh() {
    const std::optional<Photo> photo = folder_.photo(browse_.current());
    const std::optional<GeoPoint> point = photo ? locations_.location(photo->key()) : std::nullopt;
    const bool inMap = view_.mode() == ViewMode::map;
    mapButton_->setVisible(!inMap);
    mapButton_->setText(point ? QStringLiteral("Open map") : QStringLiteral("Place on map"));

    // The mini map needs a point, and it is left out in map mode, where the button to open the map
    // is hidden too.
    const bool mini = point && !inMap;
    if (!mini && miniMap_) {
        // The next mini map starts afresh at its first distance.
        delete miniMap_;
        miniMap_ = nullptr;
    }
    if (mini && !miniMap_) {
        miniMap_ = new MiniMap(*point, miniMapBox_);
        miniMap_->setObjectName(QStringLiteral("location.miniMap"));
        miniMapBox_->layout()->addWidget(miniMap_);
    } else if (mini) {
        // Keeps the existing map when going from one located photo to another, and with it the
        // zoom.
        miniMap_->setPoint(*point);
    }
    miniMapBox_->setVisible(mini);

    text_->setVisible(point.has_value());
    source_->setVisible(point.has_value());
    note_->setVisible(!point);
    if (point) {
        text_->setText(point->text());
        // The sidecar is asked first: a photo whose key is among the sidecar locations is labelled
        // so, and any other point is put down to the photo file.
        source_->setText(locations_.sidecarLocations().contains(photo->key()) ? QStringLiteral("From the XMP sidecar")
                                                                              : QStringLiteral("From the photo file"));
        return;
    }
    // "No location" is shown only for a photo whose location is known to be absent. Without a
    // photo, or while the answer is not known yet, the dash stands.
    note_->setText(photo && locations_.isKnown(photo->key()) ? QStringLiteral("No location") : InspectorRows::missing);
}
