/*
 * Lays out and refreshes the loupe: the zoomable picture fills the pane, and the pills, faces
 * strip, side buttons, filmstrip and clip player lie over it. State flows one way: clicks, wheel
 * steps and zoom reports go out as commands, and the pane changes only when the model's notice
 * comes back and refresh reads the parts again. Refresh updates the regions named in the notice,
 * then always runs place, which fits the pill row to the width, positions every overlay and
 * restores the stacking order. Pointer movement is the exception, as it is kept here and decides
 * which overlays show in photo mode with auto-hide on.
 */
#include "views/LoupePane.h"

#include "app/core/KeyBindings.h"
#include "assist/Grouping.h"
#include "imaging/ImagePipeline.h"
#include "imaging/LabelColors.h"
#include "library/BrowseState.h"
#include "library/DisplayState.h"
#include "library/FolderState.h"
#include "library/SessionState.h"
#include "library/ViewState.h"
#include "views/CommonWidgets.h"
#include "views/FacesStrip.h"
#include "views/Fade.h"
#include "views/Filmstrip.h"
#include "views/PlayButton.h"
#include "views/ScreenColour.h"
#include "views/SmallWidgets.h"
#include "views/Theme.h"
#include "views/VideoPlayerView.h"
#include "views/WheelEvents.h"
#include "views/ZoomableImage.h"
#include "views/core/BrowseLayout.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

const QColor lightGrey{200, 200, 200};
const QColor clippingRed{255, 107, 107};
const QColor peakingGreen{92, 255, 92};

}  // namespace

// The Lock Zoom switch of the pill row.
class LockButton : public QWidget {
public:
    explicit LockButton(QWidget* parent) : QWidget(parent) { setCursor(Qt::PointingHandCursor); }
    std::function<void()> clicked;
    // The size hint depends on the lock, so the layout must be told as well as the painter.
    void setLocked(bool locked) {
        locked_ = locked;
        updateGeometry();
        update();
    }
    bool locked() const { return locked_; }
    QSize minimumSizeHint() const override { return sizeHint(); }
    QSize sizeHint() const override {
        // Unlocked, the button is just the 12-point symbol with 8 on either side, 28 wide. Locked,
        // it grows by the label and a gap of 4.
        const double text = locked_ ? QFontMetricsF(SmallPaint::font(12)).horizontalAdvance(label()) + 4 : 0;
        return QSize(int(std::ceil(8 + 12 + text + 8)),
                     int(std::ceil(QFontMetricsF(SmallPaint::font(12)).height() + 8)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 166));
        p.drawRoundedRect(rect(), 6, 6);
        const QColor c = locked_ ? Theme::star : lightGrey;
        Symbols::draw(p, locked_ ? Symbol::lockClosed : Symbol::lockOpen, QRectF(8, height() / 2.0 - 6, 12, 12), c,
                      1.3);
        if (locked_) {
            p.setFont(SmallPaint::font(12));
            p.setPen(c);
            // The text starts at 24, which is the 8 of margin, the 12 of symbol and the 4 of gap.
            // For a label 70 wide the hint is 102 and this rectangle 72, leaving 2 points to spare
            // so rounding does not cut the last letter.
            p.drawText(QRectF(24, 0, width() - 30, height()), Qt::AlignVCenter | Qt::AlignLeft, label());
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A press that is dragged off the button and released outside does nothing.
        if (rect().contains(event->position().toPoint()) && clicked)
            clicked();
    }

private:
    static QString label() { return QObject::tr("Zoom locked"); }
    bool locked_ = false;
};

// The 12-pt dot of the current photo's colour label.
class LabelDot : public QWidget {
public:
    explicit LabelDot(QWidget* parent) : QWidget(parent) { setFixedSize(12, 12); }
    void setColour(const QColor& c) {
        colour_ = c;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour_);
        p.drawEllipse(rect());
    }

private:
    QColor colour_;
};

LoupePane::LoupePane(const LoupeParts& parts, LoupeCommands& commands, QWidget* parent)
    : QWidget(parent), parts_(parts), commands_(commands) {
    // Promises Qt that every pixel gets painted, so no background is cleared first; paintEvent
    // must go on filling the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves arrive only while a button is held, and the overlays would not react
    // to a pointer passing near an edge.
    setMouseTracking(true);
    zoom_ = new ZoomableImage(parts_.view.zoomCommand(), this);
    zoom_->setMouseTracking(true);
    // The zoom view covers the whole pane and receives most pointer and wheel events, so they are
    // picked up in eventFilter.
    zoom_->installEventFilter(this);
    zoom_->zoom().onZoomChange = [this](bool zoomed, int percent) { commands_.zoomReported(zoomed, percent); };
    note_ = new UnreadableNote(this);

    top_ = new QWidget(this);
    top_->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(top_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    row_ = new QHBoxLayout;
    row_->setSpacing(6);
    row_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(row_);
    auto pill = [this] {
        auto* p = new Pill(top_);
        return p;
    };
    name_ = pill();
    folder_ = pill();
    flag_ = new Badge(top_);
    stars_ = pill();
    label_ = new LabelDot(top_);
    burst_ = pill();
    burst_->setToolTip(tr("Photos taken in quick succession. Alt+← Alt+→ jump between bursts, C compares them."));
    clipping_ = pill();
    peaking_ = pill();
    state_ = pill();
    source_ = pill();
    position_ = pill();
    zoomPill_ = pill();
    zoomPill_->setCursor(Qt::PointingHandCursor);
    zoomPill_->setToolTip(tr("Click to switch between fit and 100%"));
    connect(zoomPill_, &Pill::clicked, this, [this] { commands_.zoom(ZoomCommand::Kind::toggle); });
    lock_ = new LockButton(top_);
    // Asks for the opposite of the current setting and leaves the button as it is; refreshPills
    // changes its look when the setting's notice arrives.
    lock_->clicked = [this] { commands_.setLockZoom(!parts_.view.lockZoom()); };
    for (QWidget* w : {static_cast<QWidget*>(name_), static_cast<QWidget*>(folder_), static_cast<QWidget*>(flag_),
                       static_cast<QWidget*>(stars_), static_cast<QWidget*>(label_), static_cast<QWidget*>(burst_)})
        row_->addWidget(w, 0, Qt::AlignVCenter);
    // The stretch splits the row: what was added before it sits at the left, what follows at the
    // right. The order of adding is also the order in which pillTexts reports.
    row_->addStretch(1);
    for (QWidget* w : {static_cast<QWidget*>(clipping_), static_cast<QWidget*>(peaking_), static_cast<QWidget*>(state_),
                       static_cast<QWidget*>(source_), static_cast<QWidget*>(position_),
                       static_cast<QWidget*>(zoomPill_), static_cast<QWidget*>(lock_)})
        row_->addWidget(w, 0, Qt::AlignVCenter);
    auto* tagRow = new QHBoxLayout;
    assist_ = new AssistTag(top_);
    tagRow->addWidget(assist_);
    tagRow->addStretch(1);
    column->addLayout(tagRow);

    faces_ = new FacesStrip(parts_.view, parts_.model, commands_, this);
    rendering_ = new Pill(this);
    rendering_->set(tr("Rendering full resolution…"), false, Theme::text2);
    // The badge lies over the photo, so clicks and drags must pass through to what is beneath.
    rendering_->setAttribute(Qt::WA_TransparentForMouseEvents);
    slideshowBadge_ = new Pill(this);
    slideshowBadge_->set(tr("Paused · Space plays · Esc ends"), false, Theme::text2);
    slideshowBadge_->setAttribute(Qt::WA_TransparentForMouseEvents);
    previous_ = new RoundIconButton(Symbol::chevronLeft, tr("Previous (←)"), this);
    next_ = new RoundIconButton(Symbol::chevronRight, tr("Next (→)"), this);
    connect(previous_, &QAbstractButton::clicked, this, [this] { commands_.step(-1); });
    connect(next_, &QAbstractButton::clicked, this, [this] { commands_.step(+1); });
    filmstrip_ = parts_.makeFilmstrip(this);
    filmstrip_->setFloating(true);
    play_ = new PlayButton([this] { commands_.togglePlay(); }, this);
    topFade_ = new Fade(top_);
    filmstripFade_ = new Fade(filmstrip_);

    photoWheel_.step = [this](int direction) { commands_.step(direction); };

    // Connected and refreshed last, because a full refresh touches every widget created above.
    connect(&parts_.model, &LoupeModel::changed, this, &LoupePane::refresh);
    refresh(allLoupeChanges);
}

// Overlays go first because place reads showTop_ and showBottom_ from them. Placing follows every
// notice, even a small one, since a changed text or a strip that appears can move its neighbours.
void LoupePane::refresh(LoupeChanges changes) {
    if (changes & LoupeChange::overlays)
        refreshOverlays();
    if (changes & LoupeChange::picture)
        refreshImages();  // the faces too, cropped from the picture
    else if (changes & LoupeChange::faces)
        refreshFaces(facesImage());
    if (changes & LoupeChange::player)
        refreshVideo();
    if (changes & LoupeChange::pills)
        refreshPills();
    place();
    update();
}

// Decides which edges show their overlays. Outside photo mode, or with auto-hide off, they are
// pinned; otherwise each edge shows only while the pointer is near it.
void LoupePane::refreshOverlays() {
    const ViewState& view = parts_.view;
    const SessionState& session = parts_.session;
    const bool pinned = !(view.photoMode() && view.autoHideOverlays());
    // A running slideshow hides the top row whatever the pointer does, and pausing brings it back
    // under the usual rules. The filmstrip stays away for the whole slideshow, paused or not.
    const bool slideshowRunning = session.slideshow() && !session.slideshow()->paused;
    showTop_ = !slideshowRunning && (pinned || nearTop_);
    const bool filmstripPresent = view.photoMode() && view.fullScreenFilmstrip() && !session.slideshow();
    showBottom_ = filmstripPresent && (pinned || nearBottom_);
    // It floats over the photo, so hiding it takes neither room nor clicks away from others.
    filmstripFade_->setShown(filmstripPresent && showBottom_);
    topFade_->setShown(showTop_);
}

// Finds the smallest number of steps at which the row fits the width left by the 14-point margins,
// for example 472 in a pane of 500. It calls refreshPills for each try, so that method must not
// call place or this one in turn.
void LoupePane::fitPillRow() {
    const int room = std::max(0, width() - 28);
    // The common case, a row that fits whole, costs no second pass.
    if (pillSteps_ == 0 && Look::leastWidth(row_) <= room)
        return;
    // A shortened row starts again from 0 rather than from its last step, so dropped pills return
    // when the pane widens or a text gets shorter.
    int steps = 0;
    for (; steps < mostPillSteps; ++steps) {
        pillSteps_ = steps;
        refreshPills();
        if (Look::leastWidth(row_) <= room)
            return;
    }
    // Even the step before last was too wide, so the row takes its shortest form whether or not
    // that fits.
    pillSteps_ = mostPillSteps;
    refreshPills();
}

// Feeds the zoom view, the unreadable note and, through refreshFaces, the faces strip. Without a
// photo or a display image the zoom view is hidden and the strip gets a null image.
void LoupePane::refreshImages() {
    const std::optional<Photo> photo = parts_.model.currentPhoto();
    const bool hasImage = photo && !parts_.display.displayImage().isNull();
    zoom_->setVisible(hasImage);
    // The note stands in for a missing picture only. If a picture is there although reading
    // failed, the state pill says so instead.
    note_->setVisible(!parts_.display.displayImage().isNull() ? false : parts_.display.displayFailed());
    // While zoomed, the wheel must not step to another photo.
    photoWheel_.enabled = !parts_.view.zoomed();
    if (!hasImage) {
        refreshFaces(QImage());
        return;
    }
    ScreenColour& colour = ScreenColour::shared();
    ZoomableImage::Inputs in;
    in.display = colour.forScreen(parts_.display.displayImage());
    // An empty image tells the zoom view that there is no full-resolution picture yet, and it has
    // the display image to go on with.
    in.full = parts_.display.fullImage().isNull() ? QImage() : colour.forScreen(parts_.display.fullImage());
    in.fullLongEdge = parts_.display.fullLongEdge();
    in.photoID = int(photo->id);
    in.command = parts_.view.zoomCommand();
    in.overlay = parts_.display.overlayImage();
    in.lockZoom = parts_.view.lockZoom();
    zoom_->setInputs(in);
    // The neighbours decoded ahead get their colour made ahead too, so the
    // next photo appears without a conversion on the way.
    for (const QImage& ahead : parts_.model.decodedAhead())
        colour.prepare(ahead);

    // Crops from the full-resolution image once it is there.
    refreshFaces(in.full.isNull() ? in.display : in.full);
}

// Makes the same choice as refreshImages for a notice that names the faces but not the picture, so
// the zoom view need not be given its inputs again.
QImage LoupePane::facesImage() const {
    if (!parts_.model.currentPhoto() || parts_.display.displayImage().isNull())
        return QImage();
    ScreenColour& colour = ScreenColour::shared();
    // Crops from the full-resolution image once it is there.
    return parts_.display.fullImage().isNull() ? colour.forScreen(parts_.display.displayImage())
                                               : colour.forScreen(parts_.display.fullImage());
}

// The strip takes in the new image before it is asked whether it has a reason to show.
void LoupePane::refreshFaces(const QImage& image) {
    faces_->refresh(image);
    faces_->setVisible(faces_->wanted());
}

// Brings the player view in line with the display's player: it is created for the first one,
// handed a new one if it already exists, and deleted when there is none. With neither player nor
// view only the play button is updated.
void LoupePane::refreshVideo() {
    QMediaPlayer* player = parts_.display.videoPlayer();
    if (player && !playerView_) {
        playerView_ = new VideoPlayerView(player, this);
        // A child created after its parent is on screen stays hidden until it is shown explicitly.
        playerView_->show();
    } else if (player) {
        playerView_->setPlayer(player);
    } else if (playerView_) {
        // Removal pauses the player and detaches it from the picture.
        delete playerView_;
        // place tests this pointer before giving the view its geometry, so it must not outlive the
        // view.
        playerView_ = nullptr;
    }
    const std::optional<Photo> photo = parts_.model.currentPhoto();
    // A zoomed frame is being looked at, not played.
    play_->setVisible(!player && photo && photo->isVideo && !parts_.display.displayImage().isNull() &&
                      !parts_.view.zoomed());
}

// Sets text, colour and visibility of every pill for the current photo and the current pillSteps_.
// Flag, stars, colour dot, clipping and peaking look at neither photo mode nor the steps, so they
// remain in the narrowest row.
void LoupePane::refreshPills() {
    const std::optional<Photo> photo = parts_.model.currentPhoto();
    const ViewState& view = parts_.view;
    const bool photoMode = view.photoMode();
    // Without a photo the empty mark hides flag, stars and dot by the same tests as an unmarked
    // photo.
    const Mark mark = photo ? parts_.model.mark(photo->id) : Mark{};

    name_->set(photo ? photo->name : QString(), true, lightGrey);
    // In a narrow pane the row drops pills in steps rather than letting them
    // overlap: the source, the folder, the position, the name, the burst,
    // the image state, and last the zoom pill's hint.
    const int steps = pillSteps_;
    // Each pill has a threshold: at step 4 the source (1), folder (2), position (3) and name (4)
    // are gone, while the burst (5) and state (6) still show.
    name_->setVisible(!photoMode && steps < 4);
    folder_->setVisible(!photoMode && parts_.folder.folderCount() >= 2 && photo && steps < 2);
    if (photo)
        folder_->set(parts_.model.folderLabel(*photo), false, Theme::text2);
    flag_->setVisible(mark.flag != Flag::none);
    if (mark.flag == Flag::pick)
        flag_->set(QStringLiteral("PICK"), Theme::pick, Theme::pickInk);
    else if (mark.flag == Flag::reject)
        flag_->set(QStringLiteral("REJECT"), Theme::reject, Theme::rejectInk);
    stars_->setVisible(mark.stars > 0);
    // One star character is repeated by the rating, so 3 gives ★★★.
    stars_->set(QString(mark.stars, QChar(0x2605)), false, Theme::star);
    label_->setVisible(mark.color.has_value());
    if (mark.color)
        label_->setColour(color(*mark.color));
    const std::optional<BurstInfo> burst = photo ? parts_.model.burst(photo->id) : std::nullopt;
    burst_->setVisible(!photoMode && burst && steps < 5);
    // The index counts from 0: index 0 in a burst of 5 reads "Burst 1/5".
    if (burst)
        burst_->set(QStringLiteral("Burst %1/%2").arg(burst->index + 1).arg(burst->count), false, Theme::text2);

    clipping_->setVisible(parts_.view.showClipping());
    // The RAW data's own clipping, once measured, is what the overlay shows.
    clipping_->set(parts_.display.rawStats() ? tr("Clipping · RAW data") : tr("Clipping"), false, clippingRed);
    peaking_->setVisible(parts_.view.showPeaking());
    peaking_->set(tr("Peaking"), false, peakingGreen);

    const bool hasImage = !parts_.display.displayImage().isNull();
    // A failed read with a picture present outranks the placeholder text. When neither holds, the
    // old text stays in the pill, which the next statement hides.
    if (parts_.display.displayFailed() && hasImage)
        state_->set(tr("Can't read the full image"), false, Theme::reject);
    else if (parts_.display.displayIsPlaceholder())
        state_->set(tr("Preview"), false, Theme::text2);
    state_->setVisible(!photoMode &&
                       ((parts_.display.displayFailed() && hasImage) || parts_.display.displayIsPlaceholder()) &&
                       steps < 6);

    // Where the shown picture came from; a clip's pill names its keys instead.
    const bool clip = photo && photo->isVideo;
    // In RAW mode the colour tells whether LibRaw develops this photo: the star colour if so, the
    // reject colour if not. Clips and photos outside RAW mode keep the neutral one.
    const QColor sourceColour =
        clip || !parts_.model.rawMode() ? Theme::text2 : (parts_.model.developsRaw() ? Theme::star : Theme::reject);
    source_->set(parts_.model.sourceText(), false, sourceColour);
    source_->setToolTip(clip ? tr("Return plays and pauses. While it plays: J back 5 s, K pause, L forward 5 s, Esc "
                                  "closes the player.")
                             : tr("R switches between the camera's JPEG / embedded preview and LibRaw's render of "
                                  "the RAW"));
    source_->setVisible(!photoMode && photo && steps < 1);
    position_->set(QStringLiteral("%1 / %2").arg(parts_.browse.position()).arg(parts_.browse.visible().size()), false,
                   lightGrey);
    position_->setVisible(!photoMode && steps < 3);

    const bool player = parts_.display.videoPlayer() != nullptr;
    // The last step keeps the pill but drops its hint: "100% · Z to fit" becomes "100%". It stays
    // clickable either way.
    if (steps < 7)
        zoomPill_->set(
            view.zoomed() ? QStringLiteral("%1% · Z to fit").arg(view.zoomPercent()) : tr("Fit · Z for 100%"), false,
            lightGrey);
    else
        zoomPill_->set(view.zoomed() ? QStringLiteral("%1%").arg(view.zoomPercent()) : tr("Fit"), false, lightGrey);
    zoomPill_->setVisible(!photoMode && !player);
    lock_->setLocked(parts_.view.lockZoom());
    lock_->setToolTip(plainToolTip(lockHelp()));
    lock_->setVisible(!photoMode && !player);

    assist_->setNote(photo ? parts_.model.note(photo->id) : std::nullopt);
    rendering_->setVisible(parts_.view.zoomed() && parts_.display.fullLoading());
    slideshowBadge_->setVisible(parts_.session.slideshow() && parts_.session.slideshow()->paused);
}

// Names the key in capitals, or the menu path when no key is bound, so the sentence never ends up
// with a gap.
QString LoupePane::lockHelp() const {
    QString key = parts_.model.lockZoomKey().toUpper();
    if (key.isEmpty())
        key = tr("Photo › Lock Zoom");
    if (parts_.view.lockZoom())
        return tr("Zoom locked: the next photo opens at the same zoom and spot. Click (or %1) to unlock.").arg(key);
    return tr("Lock zoom: the next photo opens at the same zoom and spot. Click or press %1.").arg(key);
}

QWidget* LoupePane::lockButton() const {
    return lock_;
}

// Lists what the row shows, from left to right. The stretch has no widget and is skipped. Because
// isHidden looks at the widget's own flag, the result is right even when the pane itself is not on
// screen.
QStringList LoupePane::pillTexts() const {
    QStringList texts;
    for (int i = 0; i < row_->count(); ++i) {
        QWidget* w = row_->itemAt(i)->widget();
        if (!w || w->isHidden())
            continue;
        if (auto* p = dynamic_cast<Pill*>(w))
            texts.append(p->text());
        else if (auto* b = dynamic_cast<Badge*>(w))
            texts.append(b->text());
        else if (w == label_)
            texts.append(QStringLiteral("●"));
        else if (w == lock_)
            texts.append(lock_->locked() ? QStringLiteral("locked") : QStringLiteral("unlocked"));
    }
    return texts;
}

// Gives every child its geometry from the pane's size and the visibility set by the refresh
// methods. It changes visibility itself only for the pills, through fitPillRow, and for the side
// buttons.
void LoupePane::place() {
    const QRect r = rect();
    // Must come before the top block is measured, as it decides which pills are in the row.
    fitPillRow();
    zoom_->setGeometry(r);
    const QSize noteSize = note_->sizeHint();
    note_->setGeometry(QRect(r.center() - QPoint(noteSize.width() / 2, noteSize.height() / 2), noteSize));
    // Room kept free for the floating filmstrip, so the faces strip and the clip player end above
    // it.
    const int bottomPad = showBottom_ ? 88 : 0;
    top_->setGeometry(14, 14, std::max(0, r.width() - 28), top_->sizeHint().height());
    if (faces_->isVisible())
        faces_->move(14, r.height() - 14 - bottomPad - faces_->height());
    const QSize rs = rendering_->sizeHint();
    rendering_->setGeometry((r.width() - rs.width()) / 2, r.height() - 14 - rs.height(), rs.width(), rs.height());
    const QSize ss = slideshowBadge_->sizeHint();
    slideshowBadge_->setGeometry((r.width() - ss.width()) / 2, r.height() - 18 - ss.height(), ss.width(), ss.height());
    // The previous / next buttons sit at mid-height, but never over the pill
    // row above them or the faces strip below; with no room between those
    // they give way (the arrow keys and the wheel still step).
    const int above = showTop_ ? 14 + top_->height() + 8 : 8;
    const int below = r.height() - 8 - (faces_->isVisible() ? 14 + bottomPad + faces_->height() : 0);
    // In a pane 600 high with a top block of 30 and a faces strip of 100, above is 52 and below is
    // 478, so the button takes its middle place at 278. At a height of 200, below is 78: the 26
    // left cannot hold a 44-point button and both are hidden. The inner max keeps the upper limit
    // from falling under the lower one, which std::clamp does not allow.
    const int buttonY = std::clamp((r.height() - 44) / 2, above, std::max(above, below - 44));
    const bool buttons = !parts_.view.photoMode() && below - above >= 44;
    previous_->setVisible(buttons);
    next_->setVisible(buttons);
    previous_->move(16, buttonY);
    next_->move(r.width() - 16 - 44, buttonY);
    filmstrip_->setGeometry(0, r.height() - int(FilmstripGeometry::height), r.width(), int(FilmstripGeometry::height));
    if (playerView_) {
        // Below the pill row, so the clip's own controls stay reachable.
        const int top = showTop_ ? top_->geometry().bottom() + 8 : 0;
        playerView_->setGeometry(0, top, r.width(), std::max(0, r.height() - top - bottomPad));
    }
    play_->move((r.width() - play_->width()) / 2, (r.height() - play_->height()) / 2);
    // A player view created late lies above its older siblings and would cover the controls.
    // Raising in this order puts them back on top, with the play button last and so topmost.
    for (QWidget* w : {static_cast<QWidget*>(top_), static_cast<QWidget*>(faces_), static_cast<QWidget*>(rendering_),
                       static_cast<QWidget*>(slideshowBadge_), static_cast<QWidget*>(previous_),
                       static_cast<QWidget*>(next_), static_cast<QWidget*>(filmstrip_), static_cast<QWidget*>(play_)})
        w->raise();
}

void LoupePane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), parts_.view.photoMode() ? QColor(Qt::black) : Theme::viewer);
}

void LoupePane::resizeEvent(QResizeEvent*) {
    place();
}

// Takes a point in the pane's coordinates, or none when the pointer has left. In a pane 800 high,
// the top zone is y below 90 and the bottom zone y above 672; in one lower than 218 the two
// overlap and both edges can be near at once.
void LoupePane::pointerAt(std::optional<QPointF> point) {
    const bool top = point && point->y() < 90;
    const bool bottom = point && point->y() > height() - 128;
    // Moves within a zone end here, so a refresh and new layout happen only when a zone is entered
    // or left.
    if (top == nearTop_ && bottom == nearBottom_)
        return;
    nearTop_ = top;
    nearBottom_ = bottom;
    refresh(LoupeChange::overlays);
}

void LoupePane::mouseMoveEvent(QMouseEvent* event) {
    pointerAt(event->position());
}

void LoupePane::leaveEvent(QEvent*) {
    pointerAt(std::nullopt);
}

// Returns whether the photo wheel used the event. Its switch is set from the view's zoom state
// once more, so it is current for this very event.
bool LoupePane::wheel(QWheelEvent* event) {
    photoWheel_.enabled = !parts_.view.zoomed();
    return photoWheel_.handle(WheelEvents::input(*event));
}

void LoupePane::wheelEvent(QWheelEvent* event) {
    if (wheel(event))
        event->accept();
    else
        event->ignore();
}

// Sees the zoom view's events before it does. Returning true keeps an event from it, which happens
// only for a wheel turn that was used; mouse moves are merely observed and still reach it for
// panning.
bool LoupePane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == zoom_) {
        if (event->type() == QEvent::Wheel && wheel(static_cast<QWheelEvent*>(event)))
            return true;  // the photo wheel takes it before the zoom view
        // The position is relative to the zoom view and is mapped, because pointerAt compares it
        // with the pane's height.
        if (event->type() == QEvent::MouseMove)
            pointerAt(zoom_->mapTo(this, static_cast<QMouseEvent*>(event)->position()));
    }
    return QWidget::eventFilter(watched, event);
}
