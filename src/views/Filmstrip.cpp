/*
 * Paints a horizontal strip of thumbnails straight from the browse and folder state, with no
 * widget per cell, and turns mouse and wheel input into clicks, drags and scrolling. offset_ is
 * the shared scroll position: painting, hit tests and loading use it with FilmstripGeometry to get
 * from cells to points and back. Painting takes what the thumbnail cache has and starts a timer if
 * something is missing; the timer asks for the cells on screen, and the cache's ready signal
 * repaints.
 */
#include "views/Filmstrip.h"

#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "library/ViewState.h"
#include "views/LocationSection.h"
#include "views/SmallWidgets.h"
#include "views/Theme.h"
#include "views/ThumbnailCache.h"
#include "views/WheelEvents.h"
#include "views/core/BrowseLayout.h"
#include "views/core/PhotoWheel.h"

#include <QApplication>
#include <QDrag>
#include <QHelpEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>

namespace FG = FilmstripGeometry;

Filmstrip::Filmstrip(const ThumbsParts& parts, ThumbsCommands& commands, ThumbnailCache& thumbnails, QWidget* parent)
    : QWidget(parent), parts_(parts), commands_(commands), thumbs_(thumbnails) {
    // The attribute promises Qt that painting covers every pixel. The floating strip's translucent
    // fill cannot keep that promise, so setFloating() switches it off.
    setAttribute(Qt::WA_OpaquePaintEvent, !floating_);
    setFixedHeight(int(FG::height));
    setMinimumWidth(100);
    // Loads follow what is on screen a few times a second, so a fling
    // through thousands of photos asks only for where it comes to rest.
    loadTimer_.setSingleShot(true);
    loadTimer_.setInterval(60);
    connect(&loadTimer_, &QTimer::timeout, this, &Filmstrip::loadVisible);

    auto repaint = [this] { update(); };
    connect(&parts_.model, &ThumbsModel::changed, this, &Filmstrip::changed);
    connect(&thumbs_, &ThumbnailCache::ready, this, repaint);
}

void Filmstrip::changed(ThumbsChanges changes) {
    if (changes & ThumbsChange::visible) {
        // Clamps the old offset to the new list length first, since centreOnCurrent() leaves it
        // alone when the current photo is not in the list.
        setOffset(offset_);
        centreOnCurrent();
    }
    if (changes & ThumbsChange::current)
        centreOnCurrent();
    if (changes & (ThumbsChange::photos | ThumbsChange::cells))
        update();
}

void Filmstrip::setFloating(bool floating) {
    floating_ = floating;
    setAttribute(Qt::WA_OpaquePaintEvent, !floating);
    setAttribute(Qt::WA_TranslucentBackground, floating);
    update();
}

QSize Filmstrip::sizeHint() const {
    return {800, int(FG::height)};
}

void Filmstrip::setOffset(double x) {
    // With 1000 of content in a width of 800 the offset runs from 0 to 200. Content narrower than
    // the strip gives 0, which also keeps the upper bound of the clamp from falling below the
    // lower.
    const double max = std::max(0.0, FG::contentWidth(int(parts_.browse.visible().size())) - width());
    const double clamped = std::clamp(x, 0.0, max);
    if (clamped != offset_) {
        offset_ = clamped;
        update();
    }
    // A running timer is not restarted, so loads keep going out during a long scroll. It starts
    // even when the offset stays the same.
    if (!loadTimer_.isActive())
        loadTimer_.start();
}

void Filmstrip::centreOnCurrent() {
    const qsizetype index = parts_.browse.visible().indexOf(parts_.browse.current());
    if (index >= 0)
        setOffset(FG::centredOffset(int(index), int(parts_.browse.visible().size()), width()));
    update();
}

QSize Filmstrip::thumbPixels() const {
    // The cache is asked in device pixels: at a ratio of 2, twice the cell's width and height.
    const double dpr = devicePixelRatioF();
    return QSize(int(std::round(FG::cellWidth * dpr)), int(std::round(FG::cellHeight * dpr)));
}

ThumbCellValues Filmstrip::values(qint64 id) const {
    return parts_.model.cellValues(id, lengths_);
}

void Filmstrip::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    if (floating_) {
        p.fillRect(rect(), QColor(0, 0, 0, 153));
    } else {
        p.fillRect(rect(), Theme::strip);
        p.fillRect(QRectF(0, 0, width(), 1), Theme::border);
    }
    const QList<qint64>& visible = parts_.browse.visible();
    const int count = int(visible.size());
    const QRect dirty = event->rect();
    // Only cells touching the dirty area are painted, with 8 to spare on both sides. At offset
    // 300, a dirty area from 100 and 50 wide asks for 392 to 458.
    const auto [first, last] = FG::visibleRange(offset_ + dirty.left() - 8, dirty.width() + 16, count);
    const QSize pixels = thumbPixels();
    painted_ = 0;
    bool missing = false;
    for (int i = first; i < last; ++i) {
        const qint64 id = visible[i];
        // Ids are indexes into the folder's photos; one outside that list leaves its cell blank.
        if (id < 0 || id >= parts_.folder.photos().size())
            continue;
        const QRectF cell = FG::cellRect(i, height()).translated(-offset_, 0);
        const QString& url = parts_.folder.photos()[id].displayURL;
        const QImage thumb = thumbs_.cell(url, pixels);
        // Judged by has() at this pixel size, not by whether cell() returned a picture.
        missing = missing || !thumbs_.has(url, pixels);
        ThumbPainter::paintThumbCell(p, cell, values(id), thumb);
        ++painted_;
    }
    if (missing && !loadTimer_.isActive())
        loadTimer_.start();
}

void Filmstrip::loadVisible() {
    const QList<qint64>& visible = parts_.browse.visible();
    // Takes the full width rather than a dirty area, at the offset reached when the timer fires.
    const auto [first, last] = FG::visibleRange(offset_, width(), int(visible.size()));
    QStringList urls;
    // The current photo's neighbourhood first, then the rest on screen.
    for (int i = first; i < last; ++i)
        if (visible[i] >= 0 && visible[i] < parts_.folder.photos().size())
            urls.append(parts_.folder.photos()[visible[i]].displayURL);
    thumbs_.want(urls, thumbPixels(), ThumbGeometry::cornerRadius * devicePixelRatioF());
}

std::optional<qint64> Filmstrip::idAt(QPointF point) const {
    const auto index = FG::indexAt(point.x() + offset_, point.y(), int(parts_.browse.visible().size()), height());
    if (!index)
        return std::nullopt;
    return parts_.browse.visible()[*index];
}

void Filmstrip::mousePressEvent(QMouseEvent* event) {
    // Another button, or a press off the cells, leaves pressed_ empty, and then move and release
    // do nothing.
    pressed_ = event->button() == Qt::LeftButton ? idAt(event->position()) : std::nullopt;
    pressAt_ = event->position();
}

void Filmstrip::mouseMoveEvent(QMouseEvent* event) {
    // Small movements below the platform's drag distance still count as a click.
    if (!pressed_ || (event->position() - pressAt_).manhattanLength() < QApplication::startDragDistance())
        return;
    const qint64 id = *pressed_;
    // Cleared before the drag starts, so a later release cannot also count as a click.
    pressed_.reset();
    const QStringList keys = dragKeys(id);
    auto* mime = new QMimeData;
    mime->setText(keys.join(QLatin1Char('\n')));
    // The drag picture: the photo under the pointer, with the number carried.
    const QPixmap image =
        parts_.model.dragPicture(parts_.folder.photos()[id].displayURL, int(keys.size()), devicePixelRatioF());
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(image);
    // Holds the picture by the centre of its card.
    drag->setHotSpot(DragBadge::cardRect().center().toPoint());
    drag->exec(Qt::CopyAction);
}

void Filmstrip::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_)
        return;
    const qint64 id = *pressed_;
    pressed_.reset();
    // The release must be over the same photo as the press. A release off the cells gives an empty
    // result, which also differs from id.
    if (idAt(event->position()) != id)
        return;
    commands_.click(id, event->modifiers());
    if (parts_.view.mode() == ViewMode::map) {
        commands_.requestPreview();
        emit previewRequested();
    }
}

QStringList Filmstrip::dragKeys(qint64 id) const {
    if (id < 0 || id >= parts_.folder.photos().size())
        return {};
    const QString key = parts_.folder.photoKeys()[id];
    // Dragging an unselected photo carries that one alone and leaves the selection as it is.
    if (!parts_.browse.selectedKeys().contains(key))
        return {key};
    // Walks the whole folder, not the visible list, so selected photos that are not in the strip
    // come along, in folder order. A repeated key is carried once: with B and C selected, A, B, B,
    // C gives B, C.
    QStringList keys;
    for (const QString& k : parts_.folder.photoKeys())
        if (parts_.browse.selectedKeys().contains(k) && !keys.contains(k))
            keys.append(k);
    return keys;
}

void Filmstrip::wheelEvent(QWheelEvent* event) {
    const WheelInput input = WheelEvents::input(*event);
    const auto sideways =
        WheelToHorizontal::scroll(offset_, FG::contentWidth(int(parts_.browse.visible().size())), width(), input);
    // When the wheel conversion does not take the event, the horizontal delta moves the strip:
    // precise input as it is, other input times 40, so a dx of -2 adds 80 to the offset.
    // setOffset() clamps either result.
    if (sideways.consumed) {
        setOffset(sideways.x);
    } else {
        // A horizontal swipe scrolls the strip as usual.
        setOffset(offset_ - (input.precise ? input.dx : input.dx * 40));
    }
    // Accepted even at the ends of the strip, so the wheel does not go on to scroll the parent.
    event->accept();
}

void Filmstrip::resizeEvent(QResizeEvent*) {
    // The centred offset depends on the width, so a resize gives up a position reached by
    // scrolling.
    centreOnCurrent();
}

void Filmstrip::showEvent(QShowEvent*) {
    centreOnCurrent();
}

bool Filmstrip::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    // Pointing at an Assist badge tells why it is there.
    auto* help = static_cast<QHelpEvent*>(event);
    const QPointF at(help->pos());
    QString text;
    const QList<qint64>& visible = parts_.browse.visible();
    // Uses the same cell rectangle and values as paintEvent(), so the area that answers matches
    // the badge drawn.
    if (const auto index = FG::indexAt(at.x() + offset_, at.y(), int(visible.size()), height())) {
        const qint64 id = visible[*index];
        if (id >= 0 && id < parts_.folder.photos().size())
            text =
                ThumbPainter::badgeHelp(FG::cellRect(*index, height()).translated(-offset_, 0), values(id), true, at);
    }
    if (text.isEmpty()) {
        QToolTip::hideText();
        // An ignored tooltip event goes on to the parent widget, even though true is returned
        // here.
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), plainToolTip(text), this);
    }
    return true;
}
