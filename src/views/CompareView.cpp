/*
 * Shows up to four photos side by side in a grid, with marks drawn over each one and two hint
 * pills along the bottom. CompareLink turns the library's signals into model signals; the view
 * answers them either by handing photo ids to its cells again or by redrawing what they hold. A
 * cell loads in stages, from a cached display image or thumbnail through the decoded display image
 * and the photo's long edge to full resolution when zoomed, and passes each stage to its zoom view
 * through push(). Clicks and zooms go back to the model, so the cells share one zoom.
 */
#include "views/CompareView.h"

#include "assist/Grouping.h"
#include "imaging/ImagePipeline.h"
#include "imaging/LabelColors.h"
#include "imaging/PhotoInfo.h"
#include "imaging/VideoFile.h"
#include "library/Assistant.h"
#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/Marks.h"
#include "library/Screen.h"
#include "library/ViewState.h"
#include "platform/MainThread.h"
#include "views/CommonWidgets.h"
#include "views/CompareZoomView.h"
#include "views/SmallWidgets.h"
#include "views/Theme.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
// Used for the margin round the grid, the space between cells, the inset of marks within a cell
// and the space between the two footer pills.
constexpr int gap = 8;
const QColor grey{200, 200, 200};

// The long edge of the photo's own pixels, as the pipeline reads them: a
// RAW's first image entry may be a small thumbnail, so the file's first
// image is not asked.
std::optional<int> readLongEdge(const QString& url) {
    return Decode::info(url).longEdge;
}

// An RGB888 image becomes RGB32 and a plain ARGB32 one becomes premultiplied. A null image stays
// null, so load() can pass a missing thumbnail through here and still test isNull() afterwards.
QImage fast(QImage image) {
    // Drawn often: keep it in a format the painter blits without converting.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32_Premultiplied)
        image =
            image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    return image;
}
}  // namespace

// ---------------------------------------------------------------- cell overlay

class CompareCell::Overlay : public QWidget {
public:
    explicit Overlay(CompareCell* cell) : QWidget(cell), cell_(cell) {
        // The overlay covers the whole cell, so without this it would take the clicks and drags
        // meant for the zoom view below it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    struct Item {
        enum Kind { pill, badge, dot } kind;
        QString text;
        bool mono = false;
        // The ink is the text colour of a badge; pills and dots leave it unset.
        QColor colour, ink;
    };

    // Builds the marks from the model afresh at each call, in drawing order from left to right.
    // Painting and pillTexts() both use this list, so the two agree. An id outside the folder's
    // photos gives an empty list.
    QList<Item> items() const {
        QList<Item> out;
        const CompareParts& parts = cell_->parts_;
        const qint64 id = cell_->id_;
        if (id < 0 || id >= parts.folder.photos().size())
            return out;
        const bool photoMode = parts.view.photoMode();
        const Mark mark = parts.model.mark(id);
        // Photo mode leaves out the file name and the burst position, but flag, stars and colour
        // label stay.
        if (!photoMode)
            out.append({Item::pill, parts.folder.photos()[id].name, true, grey, {}});
        if (mark.flag == Flag::pick)
            out.append({Item::badge, QStringLiteral("PICK"), false, Theme::pick, Theme::pickInk});
        if (mark.flag == Flag::reject)
            out.append({Item::badge, QStringLiteral("REJECT"), false, Theme::reject, Theme::rejectInk});
        if (mark.stars >= 1)
            out.append({Item::pill, QString(QChar(0x2605)).repeated(mark.stars), false, Theme::star, {}});
        if (mark.color)
            out.append({Item::dot, {}, false, color(*mark.color), {}});
        // The burst index counts from 0: index 2 in a burst of 5 reads "3/5".
        if (!photoMode)
            if (const auto b = parts.model.burst(id))
                out.append(
                    {Item::pill, QStringLiteral("%1/%2").arg(b->index + 1).arg(b->count), false, Theme::text2, {}});
        return out;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const CompareParts& parts = cell_->parts_;
        const qint64 id = cell_->id_;
        // The same 0.55 that push() gives the zoom view, so the marks of a rejected photo fade
        // together with its picture.
        const bool reject = id >= 0 && parts.model.mark(id).flag == Flag::reject;
        p.setOpacity(reject ? 0.55 : 1);
        double x = gap;
        for (const Item& item : items()) {
            QSizeF size = item.kind == Item::pill    ? SmallPaint::pillSize(item.text, item.mono)
                          : item.kind == Item::badge ? SmallPaint::badgeSize(item.text)
                                                     : QSizeF(12, 12);
            // The height of a text pill sets the row, and smaller items are centred in it: in a
            // row 20 high, a 12-point dot starts 4 points lower than a pill.
            const double rowHeight = SmallPaint::pillSize(QStringLiteral("M"), false).height();
            QRectF box(QPointF(x, gap + (rowHeight - size.height()) / 2), size);
            if (item.kind == Item::pill)
                SmallPaint::pill(p, box, item.text, item.mono, item.colour);
            else if (item.kind == Item::badge)
                SmallPaint::badge(p, box, item.text, item.colour, item.ink);
            else {
                p.setPen(Qt::NoPen);
                p.setBrush(item.colour);
                p.drawEllipse(box);
            }
            x += size.width() + 6;
        }
        if (id >= 0)
            if (const auto note = parts.model.note(id)) {
                // The tag's lower edge sits 34 points above the bottom of the cell, whatever the
                // tag's height. A note whose tag has no size draws nothing.
                const QSizeF size = SmallPaint::assistTagSize(*note);
                if (!size.isEmpty())
                    SmallPaint::assistTag(p, QRectF(QPointF(gap, height() - 34 - size.height()), size), *note);
            }
        // The frame is never dimmed.
        p.setOpacity(1);
        // The current photo gets a 2-point frame in the pick colour, the others a 1-point border,
        // which photo mode drops.
        const bool active = id >= 0 && id == parts.browse.current();
        const bool photoMode = parts.view.photoMode();
        if (!active && photoMode)
            return;
        const double w = active ? 2 : 1;
        p.setPen(QPen(active ? Theme::pick : Theme::border, w));
        p.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so the rectangle moves in by half the pen width to keep
        // the whole stroke inside the cell. The radius shrinks by as much: 5 for the 2-point
        // frame, 5.5 for the 1-point one, which leaves the outer corner at 6 in both.
        p.drawRoundedRect(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), 6 - w / 2, 6 - w / 2);
    }

private:
    CompareCell* cell_;
};

// ---------------------------------------------------------------- cell

CompareCell::CompareCell(const CompareParts& parts, QSet<QString>& failedFull, QWidget* parent)
    : QWidget(parent), parts_(parts), failedFull_(failedFull) {
    // The order of creation is the stacking order: the zoom view lies at the bottom, spinner and
    // note above it, and the overlay on top.
    zoom_ = new CompareZoomView(this);
    spinner_ = new Spinner(16, this);
    unreadable_ = new UnreadableNote(this);
    unreadable_->hide();
    overlay_ = new Overlay(this);
    QPointer<CompareCell> self(this);
    // The zoom is written to the model, not kept here. The view answers a compareZoom change by
    // refreshing all cells, and each reads the shared value in push().
    zoom_->onZoom = [this](const CompareZoom& zoom) { parts_.model.setCompareZoom(zoom); };
    zoom_->onClick = [this] {
        if (id_ >= 0)
            parts_.model.select(id_);
    };
    zoom_->onNeedFull = [this] { loadFull(); };
}

void CompareCell::resizeEvent(QResizeEvent*) {
    zoom_->setGeometry(rect());
    overlay_->setGeometry(rect());
    const QSize s = spinner_->sizeHint();
    spinner_->setGeometry(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
    const QSize n = unreadable_->sizeHint();
    unreadable_->setGeometry(QRect(QPoint((width() - n.width()) / 2, (height() - n.height()) / 2), n));
}

// Puts a photo in this cell. The id is stored even when the URL is unchanged, since marks are
// looked up by id, while the pixels depend on the URL alone: the same URL keeps the loaded images
// and only redraws.
void CompareCell::show(qint64 id) {
    const auto photo = parts_.folder.photo(id);
    id_ = id;
    const QString url = photo ? photo->displayURL : QString();
    if (url == url_) {
        refresh();
        return;
    }
    url_ = url;
    load();
}

// Starts over for url_: shows the best picture at hand, asks for the display image if it is not
// cached, and reads the long edge once that step is done.
void CompareCell::load() {
    // A new photo: whatever the old load still brings is for another photo.
    ++generation_;
    full_ = QImage();
    failed_ = false;
    fullFailed_ = false;
    fullAsked_ = false;
    ImagePipeline& pipeline = parts_.pipeline;
    const QString url = url_;
    const quint64 generation = generation_;
    QPointer<CompareCell> self(this);
    // True while the cell still exists and no later load has begun. rebuild() may delete a cell
    // with a request under way, so self is tested before the generation is read through it.
    const auto current = [self, generation] { return self && self->generation_ == generation; };
    const auto afterDisplay = [self, url, current] {
        // The file is read off the main thread; a superseded load stops here.
        Background::run(WorkQueue::shown, [self, url, current] {
            const std::optional<int> edge = readLongEdge(url);
            // The result goes back to the main thread before any member of the cell is touched.
            MainThread::post([self, edge, current] {
                if (!current())
                    return;
                self->longEdge_ = edge;
                // A set scale means the compare view is zoomed in by a factor, so full resolution
                // is fetched at once; at "Fit" it waits until the zoom view asks. push() follows
                // in either case, because loadFull() may return without one and the new long edge
                // must still reach the zoom view.
                if (self->parts_.view.compareZoom().scale)
                    self->loadFull();
                self->push();
            });
        });
    };
    if (const auto cached = pipeline.display.object(url); cached && *cached) {
        display_ = fast((*cached)->image);
        push();
        afterDisplay();
        return;
    }
    // The thumbnail stands in until the display image arrives. Without one display_ is null, and
    // push() shows the spinner.
    display_ = fast(pipeline.thumbs.object(url).value_or(QImage()));
    push();
    pipeline.requestDisplay(url, OperationPriority::high, [self, current, afterDisplay](DecodedImagePtr decoded) {
        if (!current())
            return;
        if (decoded && !decoded->image.isNull()) {
            // A failed decode counts as unreadable only when there is nothing to show; with a
            // thumbnail on screen the cell keeps it and goes on to the long edge.
            self->display_ = fast(decoded->image);
        } else if (self->display_.isNull()) {
            self->failed_ = true;
            self->push();
            return;
        }
        self->push();
        afterDisplay();
    });
}

// Gets the full-resolution picture at most once per load, from the cache or by request. It does
// nothing before a display image or thumbnail is there, or after a failure, so it may be called as
// often as the zoom view likes.
void CompareCell::loadFull() {
    if (!full_.isNull() || fullFailed_ || url_.isEmpty() || display_.isNull())
        return;
    // The set belongs to the view and is shared by its cells, so a failure is remembered when the
    // photo moves to another slot or rebuild() replaces the cell.
    if (failedFull_.contains(url_)) {
        fullFailed_ = true;
        return;
    }
    ImagePipeline& pipeline = parts_.pipeline;
    if (const auto cached = pipeline.fullRes.object(url_)) {
        full_ = fast(cached->image);
        push();
        return;
    }
    // The view asks on every redraw while zoomed: one request while it is pending.
    if (fullAsked_ && pipeline.pendingPriority(ImagePipeline::Queue::fullRes, url_))
        return;
    fullAsked_ = true;
    ++fullRequests_;
    QPointer<CompareCell> self(this);
    const quint64 generation = generation_;
    const QString url = url_;
    pipeline.requestFullRes(url, true, [self, generation, url](std::optional<SourcedImage> picture) {
        // A superseded request leaves before the failure is recorded, so failedFull_ holds only
        // URLs whose failure reached the cell that was still showing them.
        if (!self || self->generation_ != generation)
            return;
        if (!picture || picture->image.isNull()) {
            // Never asked again this session: a broken file would be decoded on every redraw.
            self->fullFailed_ = true;
            self->failedFull_.insert(url);
            return;
        }
        self->full_ = fast(picture->image);
        self->push();
    });
}

void CompareCell::refresh() {
    push();
}

// Brings the child widgets in line with the cell's state. With a picture only the zoom view shows;
// with none yet, the spinner lies over the empty zoom view; with none and a failed load, only the
// note is left. Each change to the images, long edge or failure flag that should be seen must end
// here.
void CompareCell::push() {
    const bool photoMode = parts_.view.photoMode();
    zoom_->setBackground(photoMode ? Qt::black : Theme::viewer);
    const bool reject = id_ >= 0 && parts_.model.mark(id_).flag == Flag::reject;
    zoom_->setOpacity(reject ? 0.55 : 1);
    zoom_->setVisible(!display_.isNull() || !failed_);
    spinner_->setVisible(display_.isNull() && !failed_);
    unreadable_->setVisible(display_.isNull() && failed_);
    // Without a picture there is nothing to zoom or drag, so the zoom view takes no mouse input.
    zoom_->setAttribute(Qt::WA_TransparentForMouseEvents, display_.isNull());
    zoom_->update(display_, full_, longEdge_, parts_.view.compareZoom());
    overlay_->update();
}

// The marks as text, in the order drawn; a dot has no text of its own and is given as "●". The
// assistant's tag is not among them.
QStringList CompareCell::pillTexts() const {
    QStringList out;
    for (const auto& item : overlay_->items())
        out << (item.kind == Overlay::Item::dot ? QStringLiteral("●") : item.text);
    return out;
}

// ---------------------------------------------------------------- footer

class CompareView::Footer : public QWidget {
public:
    explicit Footer(CompareView* view) : QWidget(view), view_(view) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    // The width depends on the zoom text, so the footer has to be placed again whenever the zoom
    // changes, as refreshAll() does.
    QSize sizeHint() const override {
        const QSizeF a = SmallPaint::pillSize(view_->zoomText(), false);
        const QSizeF b = SmallPaint::pillSize(keysText(), false);
        return QSize(int(std::ceil(a.width() + gap + b.width())), int(std::ceil(std::max(a.height(), b.height()))));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QSizeF a = SmallPaint::pillSize(view_->zoomText(), false);
        const QSizeF b = SmallPaint::pillSize(keysText(), false);
        // The two pills are centred as one group, with the gap between them counted in the width.
        const double x = (width() - (a.width() + gap + b.width())) / 2;
        SmallPaint::pill(p, QRectF(QPointF(x, (height() - a.height()) / 2), a), view_->zoomText(), false, grey);
        SmallPaint::pill(p, QRectF(QPointF(x + a.width() + gap, (height() - b.height()) / 2), b), keysText(), false,
                         Theme::text2);
    }

private:
    CompareView* view_;
};

// ---------------------------------------------------------------- view

CompareView::CompareView(const CompareParts& parts, QWidget* parent) : QWidget(parent), parts_(parts) {
    setFocusPolicy(Qt::NoFocus);
    // Qt no longer clears the background first, so paintEvent() must fill the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    footer_ = new Footer(this);
    // Only a change of the compared photos hands out ids again; zoom and mode changes redraw the
    // cells as they are. One signal may carry both kinds, hence two separate tests.
    connect(&parts_.model, &CompareModel::viewChanged, this, [this](ViewChanges changes) {
        if (changes & ViewChange::compareKeys)
            rebuild();
        if (changes & (ViewChange::compareZoom | ViewChange::photoMode | ViewChange::mode))
            refreshAll();
    });
    connect(&parts_.model, &CompareModel::photosChanged, this, &CompareView::rebuild);
    connect(&parts_.model, &CompareModel::cellsChanged, this, &CompareView::refreshAll);
    // Needs the footer to exist already, because rebuild() raises and places it.
    rebuild();
}

CompareView::~CompareView() = default;

namespace {

// The compare view's model and commands answered from a Library.
class CompareLink : public CompareModel {
public:
    explicit CompareLink(Library& library) : lib_(library) {
        connect(&lib_, &Library::viewChanged, this, &CompareModel::viewChanged);
        connect(&lib_, &Library::photosChanged, this, &CompareModel::photosChanged);
        // A new current photo, new marks and new details all change only what is drawn on the
        // cells, so the three arrive as one signal.
        connect(&lib_, &Library::currentChanged, this, &CompareModel::cellsChanged);
        connect(&lib_, &Library::marksChanged, this, &CompareModel::cellsChanged);
        connect(&lib_, &Library::detailsChanged, this, &CompareModel::cellsChanged);
    }

    QList<qint64> compareIndices() const override { return lib_.screen().compareIndices(); }
    Mark mark(qint64 id) const override { return lib_.marks().mark(id); }
    std::optional<BurstInfo> burst(qint64 id) const override { return lib_.assistant().burst(id); }
    std::optional<AssistNote> note(qint64 id) const override { return lib_.assistant().note(id); }
    void select(qint64 id) override { lib_.select(id); }
    void setCompareZoom(const CompareZoom& zoom) override { lib_.screen().setCompareZoom(zoom); }

private:
    Library& lib_;
};

}  // namespace

CompareView* CompareView::make(Library& library, QWidget* parent) {
    // The link comes first because the view's constructor already asks it for the photos. It is
    // then made a child of the view, which deletes it.
    auto* link = new CompareLink(library);
    auto* view = new CompareView(
        CompareParts{library.view(), library.folder(), library.browse(), library.pipeline(), *link}, parent);
    link->setParent(view);
    return view;
}

// Slots from shown_ on are empty, so an index outside 0 to shown_ - 1 gives null.
CompareCell* CompareView::cell(int k) const {
    return k >= 0 && k < shown_ ? cells_[size_t(k)] : nullptr;
}

int CompareView::cellCount() const {
    return shown_;
}

// The scale is a factor rounded to whole percent: 0.666 reads "67%". No scale reads "Fit".
QString CompareView::zoomText() const {
    const auto& scale = parts_.view.compareZoom().scale;
    return scale ? QStringLiteral("%1%").arg(std::lround(*scale * 100)) : QStringLiteral("Fit");
}

QString CompareView::keysText() {
    return QStringLiteral("← → choose · Space next burst · Backspace drop · Z 100% · Esc back");
}

// Matches the cells to the first four compared photos, reusing a slot where it can; a reused cell
// whose URL is unchanged keeps its images.
void CompareView::rebuild() {
    const QList<qint64> ids = parts_.model.compareIndices();
    const int n = int(std::min<qsizetype>(ids.size(), 4));
    // Compares with the old count, so shown_ may change only after the loop. Going from 2 photos
    // to 3 replaces all cells, going from 3 to 4 adds one.
    const bool rowsChanged = (n >= 3) != (shown_ >= 3);
    for (int k = 0; k < 4; ++k) {
        CompareCell*& c = cells_[size_t(k)];
        // Between one row and two the slots are new, and load again.
        if (c && (k >= n || rowsChanged)) {
            delete c;
            c = nullptr;
        }
        if (k < n) {
            if (!c) {
                c = new CompareCell(parts_, failedFull_, this);
                c->setObjectName(QStringLiteral("compare.cell%1").arg(k));
                // The qualified name is needed because CompareCell::show(id) hides
                // QWidget::show(). A child created after its parent is visible stays hidden until
                // shown.
                c->QWidget::show();
            }
            c->show(ids[k]);
        }
    }
    shown_ = n;
    layoutCells();
    // New cells are stacked above older siblings and would cover the footer.
    footer_->raise();
    refreshAll();
}

// Up to two photos share one row, three or four take two rows of two. In a view 1000 wide with two
// columns, each cell is (1000 - 3 * 8) / 2 = 488 wide and the second starts at 8 + 488 + 8 = 504.
// With no photos c is 0, and the max() calls keep it from being a divisor. The lower bound of 10
// keeps sizes positive in a very small view.
void CompareView::layoutCells() {
    const int n = shown_;
    const int c = n < 3 ? n : 2, r = n < 3 ? 1 : 2;
    const double w = std::max(10.0, (width() - gap * (c + 1.0)) / std::max(c, 1));
    const double h = std::max(10.0, (height() - gap * (r + 1.0)) / r);
    for (int k = 0; k < n; ++k) {
        const int row = k / std::max(c, 1), col = k % std::max(c, 1);
        const QRectF box(gap + col * (w + gap), gap + row * (h + gap), w, h);
        cells_[size_t(k)]->setGeometry(box.toRect());
    }
    // The footer floats over the lower edge of the cells, 10 points above the bottom; the grid
    // leaves no room for it.
    const QSize f = footer_->sizeHint();
    footer_->setGeometry((width() - f.width()) / 2, height() - 10 - f.height(), f.width(), f.height());
}

void CompareView::refreshAll() {
    for (int k = 0; k < shown_; ++k)
        cells_[size_t(k)]->refresh();
    footer_->setVisible(!parts_.view.photoMode());
    const QSize f = footer_->sizeHint();
    footer_->setGeometry((width() - f.width()) / 2, height() - 10 - f.height(), f.width(), f.height());
    footer_->update();
    QWidget::update();
}

void CompareView::resizeEvent(QResizeEvent*) {
    layoutCells();
}

void CompareView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The same choice of colour as in push(), so the gaps match the area round each picture.
    p.fillRect(rect(), parts_.view.photoMode() ? QColor(Qt::black) : Theme::viewer);
}
