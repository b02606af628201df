/*
 * Draws and runs a row of filter toggles whose state lives in the Library, not in the widgets. A
 * click only asks the Library for another media kind, mark filter or view; the Library's signals
 * then lead to refresh(), which reads everything back and sets the look, count and visibility of
 * each control. The constructor therefore has to create every widget before it calls refresh() the
 * first time. The groups sit in a sideways scrolling area with its own edge hints, while the
 * summary and the clear button stay outside it. Chips size themselves from what they show, so a
 * changed text, count or weight also changes the layout.
 */
#include "views/FilterBar.h"

#include "imaging/LabelColors.h"
#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "views/CommonWidgets.h"
#include "views/Theme.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Takes the colour by value, so the shared Theme colour passed in keeps its own alpha.
QColor withAlpha(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}

// A capsule stroked inside its edge.
void capsule(QPainter& p, const QRectF& box, const QColor& fill, const QColor& stroke, double width) {
    // A pen is centred on its path, so the path moves in by half the stroke; otherwise the outer
    // half would be cut off at the widget's edge. A box 30 high with a 1.5 stroke gives a path
    // 28.5 high and a radius of 14.25, which makes the ends half circles.
    const QRectF inner = box.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    const double r = inner.height() / 2;
    p.setPen(QPen(stroke, width));
    p.setBrush(fill);
    p.drawRoundedRect(inner, r, r);
}

// FilterChip::sizeHint() and FilterChip::paintEvent() both count with these two: the padding at
// either end and the gap between neighbouring parts. Hard-coding either in one place would make
// the measured and the painted width disagree.
constexpr double chipPadding = 11;
constexpr double contentGap = 4;

// The heavier face of a chip that is on is usually wider, so both measuring and painting must ask
// for the font with the current state.
QFont chipFont(bool on) {
    return Look::font(13, on ? QFont::DemiBold : QFont::Normal);
}

// Needs no paint code of its own: with autoFillBackground the widget is filled with its palette's
// Window colour, which is set to the border colour here.
QWidget* divider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedSize(1, 22);
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, Theme::border);
    line->setPalette(p);
    return line;
}

// The title, upper-cased, 4 points further from the controls than they are
// from each other.
QHBoxLayout* group(const QString& title, QWidget* owner) {
    // Installs the row on the owner and returns it, so the caller adds its controls after the
    // heading. The spacer comes on top of the row's spacing: 5 + 4 = 9 points after the title, 5
    // between controls.
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    QLabel* heading = Look::label(title.toUpper(), 11, QFont::DemiBold, Theme::text2, owner);
    row->addWidget(heading);
    row->addSpacing(4);
    return row;
}

// One star of the rating capsule: a 24 × 30 box that takes clicks all over.
class StarButton : public QAbstractButton {
public:
    StarButton(int number, QWidget* parent) : QAbstractButton(parent), number_(number) {
        // The capsule's fixed width in the FilterBar constructor counts on these 24 points per
        // star, so the two must change together.
        setFixedSize(24, 30);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setObjectName(QStringLiteral("star%1").arg(number));
    }
    // refresh() calls this for each star every time, so an unchanged state must not cause a
    // repaint.
    void setLit(bool lit) {
        if (lit != lit_) {
            lit_ = lit;
            update();
        }
    }
    bool lit() const { return lit_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Centres a 15-point symbol in the larger click area: in 24 × 30 it starts at x = 4.5, y =
        // 7.5.
        const QRectF box((width() - 15) / 2.0, (height() - 15) / 2.0, 15, 15);
        if (lit_) {
            // The line symbol filled: drawn with a wide stroke over its fill.
            QPainterPath star;
            // Ten corners, 36 degrees apart, alternate between the outer radius 7.5 and the inner
            // 3.3. As y grows downwards, the start at -90 degrees is the top point: i = 0 lands
            // 7.5 above the centre, i = 1 about 1.9 right of it and 2.7 above.
            const QPointF c = box.center();
            for (int i = 0; i < 10; ++i) {
                const double r = (i % 2 == 0 ? 7.5 : 3.3);
                const double a = -M_PI / 2 + i * M_PI / 5;
                const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
                i == 0 ? star.moveTo(pt) : star.lineTo(pt);
            }
            star.closeSubpath();
            p.setPen(QPen(Theme::star, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Theme::star);
            p.drawPath(star);
        } else {
            Symbols::draw(p, Symbol::star, box, Theme::text2);
        }
    }

private:
    int number_;
    bool lit_ = false;
};

// The capsule behind the five stars; its look says whether a rating is set.
class StarCapsule : public QWidget {
public:
    explicit StarCapsule(QWidget* parent) : QWidget(parent) {}
    // Whether a rating is set is told by refresh(); the capsule doesn't look at its stars. It
    // repaints on a change only.
    void setSet(bool set) {
        if (set != set_) {
            set_ = set;
            update();
        }
    }
    bool isSet() const { return set_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (set_)
            capsule(p, rect(), withAlpha(Theme::star, 0.16), Theme::star, 1.5);
        else
            capsule(p, rect(), Theme::control, Theme::controlBorder, 1);
    }

private:
    bool set_ = false;
};

// The end of the groups that lies beyond the bar's edge: the chips fade into
// the bar under a chevron, and a click brings the hidden groups in.
class ScrollHint : public QAbstractButton {
public:
    // The parent is the scroll area, not the scrolled widget, so the hint stays at its edge while
    // the groups move below it.
    ScrollHint(bool trailing, QWidget* parent) : QAbstractButton(parent), trailing_(trailing) {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setObjectName(trailing ? QStringLiteral("filterBar.moreRight") : QStringLiteral("filterBar.moreLeft"));
        setToolTip(trailing ? QStringLiteral("More filters: scroll right") : QStringLiteral("Scroll left"));
        // An explicitly hidden child stays hidden when its parent is shown; placeHints() alone
        // decides when it appears.
        hide();
    }
    static constexpr int hintWidth = 36;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The gradient runs from the inner side to the outer edge, so its direction flips with the
        // side. At a width of 36 the fill is opaque from 0.45 × 36 = 16.2 points on, and the
        // chevron (18 to 28 on the trailing side) lies within that part.
        QLinearGradient fade(trailing_ ? QPointF(0, 0) : QPointF(width(), 0),
                             trailing_ ? QPointF(width(), 0) : QPointF(0, 0));
        // The same colour with no opacity, so the fade changes only how much of the chips shows
        // through.
        QColor clear = Theme::bar;
        clear.setAlphaF(0);
        fade.setColorAt(0, clear);
        fade.setColorAt(0.45, Theme::bar);
        fade.setColorAt(1, Theme::bar);
        p.fillRect(rect(), fade);
        const double s = 10;
        const QRectF box(trailing_ ? width() - s - 8 : 8, (height() - s) / 2.0, s, s);
        Symbols::draw(p, trailing_ ? Symbol::chevronRight : Symbol::chevronLeft, box, Theme::text, 1.6);
    }

private:
    bool trailing_;
};

// Groups scroll sideways under the wheel too. No scroll bar shows it; a
// chevron over a faded edge says that more lies beyond, at either end.
class SidewaysScroll : public QScrollArea {
public:
    explicit SidewaysScroll(QWidget* parent)
        : QScrollArea(parent), before_(new ScrollHint(false, this)), after_(new ScrollHint(true, this)) {
        // The range changes when the groups or the viewport get another width, the value when the
        // groups scroll. Either can change what lies beyond an edge, so both place the hints anew.
        QScrollBar* bar = horizontalScrollBar();
        connect(bar, &QScrollBar::rangeChanged, this, [this] { placeHints(); });
        connect(bar, &QScrollBar::valueChanged, this, [this] { placeHints(); });
        connect(before_, &QAbstractButton::clicked, this, [this] { page(-1); });
        connect(after_, &QAbstractButton::clicked, this, [this] { page(1); });
    }
    QAbstractButton* moreAfter() const { return after_; }

protected:
    void wheelEvent(QWheelEvent* event) override {
        const QPoint d = event->angleDelta();
        QScrollBar* bar = horizontalScrollBar();
        // A sideways delta wins; without one the vertical wheel is used. A usual notch of 120
        // moves the groups by 60 pixels, and turning the wheel up goes left. setValue() keeps the
        // result within the bar's range.
        bar->setValue(bar->value() - (d.x() != 0 ? d.x() : d.y()) / 2);
        // Accepted even at the end of the range, so the turn isn't passed on to the parent widget.
        event->accept();
    }
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        placeHints();
    }

private:
    // Moves by two thirds of the visible width so that some of the old groups stay in view: 600
    // wide gives a step of 400. The floor of 40 keeps a very narrow bar moving, and setValue()
    // stops at either end.
    void page(int direction) {
        QScrollBar* bar = horizontalScrollBar();
        bar->setValue(bar->value() + direction * std::max(40, viewport()->width() * 2 / 3));
    }
    void placeHints() {
        const QScrollBar* bar = horizontalScrollBar();
        // The viewport's geometry is in the scroll area's coordinates, the same ones the hints use
        // as its children.
        const QRect area = viewport()->geometry();
        before_->setGeometry(area.left(), area.top(), ScrollHint::hintWidth, area.height());
        // QRect::right() is the last pixel inside, hence the + 1: for a viewport 600 wide from 0
        // it is 599, and the hint starts at 600 - 36 = 564.
        after_->setGeometry(area.right() + 1 - ScrollHint::hintWidth, area.top(), ScrollHint::hintWidth, area.height());
        // When all groups fit, minimum, value and maximum are equal and both comparisons fail, so
        // neither hint shows.
        before_->setVisible(bar->value() > bar->minimum());
        after_->setVisible(bar->value() < bar->maximum());
        // The viewport is a sibling of the hints; they must lie above it to be seen and to get the
        // clicks.
        before_->raise();
        after_->raise();
    }

    ScrollHint* before_;
    ScrollHint* after_;
};

}  // namespace

// ------------------------------------------------------------------ FilterChip

FilterChip::FilterChip(const QString& text, const QColor& tint, QWidget* parent)
    : QAbstractButton(parent), text_(text), tint_(tint) {
    // A click on a chip leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // The layout gives a chip exactly its sizeHint(), so each setter that changes the content has
    // to call updateGeometry(), or the chip would keep its old width.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The constructor of FilterBar calls this before the chip is first painted, so it announces the
// new size but asks for no repaint.
void FilterChip::setSymbol(Symbol symbol, double size, bool bold) {
    symbol_ = symbol;
    symbolSize_ = size;
    symbolBold_ = bold;
    updateGeometry();
}

void FilterChip::setDot(const QColor& color) {
    dot_ = color;
    updateGeometry();
}

void FilterChip::setTrailingSymbol(Symbol symbol, double size) {
    trailing_ = symbol;
    trailingSize_ = size;
    updateGeometry();
}

// refresh() sets the state of nearly every chip on each change of the library; the early return
// spares the unchanged ones a layout pass. A real change needs the geometry too, because the font
// weight goes with the state.
void FilterChip::setOn(bool on) {
    if (on == on_)
        return;
    on_ = on;
    updateGeometry();
    update();
}

// No value leaves the count out altogether, while zero is a count like any other and is drawn as
// 0.
void FilterChip::setCount(std::optional<int> count) {
    if (count == count_)
        return;
    count_ = count;
    updateGeometry();
    update();
}

void FilterChip::setLabel(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    updateGeometry();
    update();
}

// Must add up the same parts, in the same fonts, that paintEvent() steps through with x. A
// 10-point symbol, a text 40 wide and a count 14 wide give (10 + 4) + 40 + (4 + 14) + 2 × 11 = 94.
// Rounding up keeps a fraction of a point from being cut off the last part.
QSize FilterChip::sizeHint() const {
    double w = 0;
    if (symbol_)
        w += symbolSize_ + contentGap;
    if (dot_)
        w += 9 + contentGap;
    w += QFontMetricsF(chipFont(on_)).horizontalAdvance(text_);
    if (trailing_)
        w += contentGap + trailingSize_;
    if (count_)
        w += contentGap + QFontMetricsF(Look::font(11)).horizontalAdvance(QString::number(*count_));
    return QSize(int(std::ceil(w + 2 * chipPadding)), chipHeight);
}

void FilterChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, (height() - chipHeight) / 2.0, width(), chipHeight);
    if (on_)
        capsule(p, box, withAlpha(tint_, 0.28), tint_, 1.5);
    else
        capsule(p, box, Theme::control, Theme::controlBorder, 1);
    const QColor ink = on_ ? Theme::text : Theme::text2;
    // x is the left edge of the next part; each part that is present moves it on by its own width
    // and a gap, in the order symbol, dot, text, trailing symbol, count.
    double x = chipPadding;
    const double mid = box.center().y();
    if (symbol_) {
        Symbols::draw(p, *symbol_, QRectF(x, mid - symbolSize_ / 2, symbolSize_, symbolSize_), ink,
                      symbolBold_ ? std::optional(1.8) : std::nullopt);
        x += symbolSize_ + contentGap;
    }
    if (dot_) {
        p.setPen(Qt::NoPen);
        p.setBrush(*dot_);
        p.drawEllipse(QRectF(x, mid - 4.5, 9, 9));
        x += 9 + contentGap;
    }
    const QFont font = chipFont(on_);
    p.setFont(font);
    p.setPen(ink);
    const double textW = QFontMetricsF(font).horizontalAdvance(text_);
    // The extra point is room for rounding in the text layout; as the text is aligned left and x
    // moves on by textW alone, nothing shifts.
    p.drawText(QRectF(x, box.top(), textW + 1, box.height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
    x += textW;
    if (trailing_) {
        x += contentGap;
        Symbols::draw(p, *trailing_, QRectF(x, mid - trailingSize_ / 2, trailingSize_, trailingSize_), ink, 1.8);
        x += trailingSize_;
    }
    if (count_) {
        x += contentGap;
        p.setFont(Look::font(11));
        // The count may use the rest of the chip, right padding included, so a small difference
        // from the measured width doesn't clip it.
        p.drawText(QRectF(x, box.top(), width() - x, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::number(*count_));
    }
}

// ------------------------------------------------------------------ FilterBar

QString FilterBar::description(RatingOp op) {
    switch (op) {
        case RatingOp::atLeast:
            return QStringLiteral("Rating is greater than or equal to");
        case RatingOp::exactly:
            return QStringLiteral("Rating is equal to");
        case RatingOp::atMost:
            return QStringLiteral("Rating is less than or equal to");
    }
    // Reached only by a value that none of the cases names; the result is then a null string.
    return {};
}

// One lookup by id per photo. refresh() makes the list once and shares it between its own tallies
// and ratingCount().
QList<Mark> FilterBar::markList(const Library& library) {
    QList<Mark> marks;
    const QList<Photo>& photos = library.folder().photos();
    marks.reserve(photos.size());
    for (const Photo& photo : photos)
        marks.append(library.mark(photo.id));
    return marks;
}

// Looks at the stars alone, whatever other filters are on. Photos without stars count as 0 and so
// match atMost: for stars 0, 2, 3, 5 and a rating of 3 the result is 2 for atLeast, 1 for exactly
// and 3 for atMost.
int FilterBar::ratingCount(const QList<Mark>& marks, RatingOp op, int rating) {
    int n = 0;
    for (const Mark& m : marks)
        n += (op == RatingOp::atLeast   ? m.stars >= rating
              : op == RatingOp::exactly ? m.stars == rating
                                        : m.stars <= rating)
                 ? 1
                 : 0;
    return n;
}

FilterBar::FilterBar(Library& library, QWidget* parent) : QWidget(parent), library_(library) {
    setObjectName(QStringLiteral("filterBar"));
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* bar = new QHBoxLayout(this);
    // The bottom margin of 1 keeps the children off the line that paintEvent() draws there.
    bar->setContentsMargins(0, 0, 0, 1);
    bar->setSpacing(0);

    scroll_ = new SidewaysScroll(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Hidden, but still at work: the bar's range and value drive the scrolling and the hints in
    // SidewaysScroll.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the groups' widget follow its layout as chips grow, shrink or hide, and fill the
    // viewport when there is room to spare.
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setFocusPolicy(Qt::NoFocus);
    auto* groups = new QWidget(scroll_);
    groups->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(groups);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(18);

    // Show
    showGroup_ = new QWidget(groups);
    {
        QHBoxLayout* g = group(QStringLiteral("Show"), showGroup_);
        photos_ = new FilterChip(QStringLiteral("Photos"), Theme::pick, showGroup_);
        photos_->setObjectName(QStringLiteral("chip.photos"));
        photos_->setSymbol(Symbol::photoOnRectangle, 10);
        photos_->setToolTip(QStringLiteral("Photos only, without video clips"));
        // The media filter holds a single value, so Photos and Videos exclude each other: with
        // Videos on, a click here switches to photos, and a second click goes back to all. The
        // chip doesn't light itself; refresh() does that from the library's state.
        connect(photos_, &QAbstractButton::clicked, this, [this] {
            library_.setMediaFilter(library_.browse().mediaFilter() == MediaFilter::photos ? MediaFilter::all
                                                                                           : MediaFilter::photos);
        });
        g->addWidget(photos_);
        videos_ = new FilterChip(QStringLiteral("Videos"), Theme::pick, showGroup_);
        videos_->setObjectName(QStringLiteral("chip.videos"));
        videos_->setSymbol(Symbol::play, 9);
        videos_->setToolTip(QStringLiteral("Video clips only"));
        connect(videos_, &QAbstractButton::clicked, this, [this] {
            library_.setMediaFilter(library_.browse().mediaFilter() == MediaFilter::videos ? MediaFilter::all
                                                                                           : MediaFilter::videos);
        });
        g->addWidget(videos_);
    }
    row->addWidget(showGroup_);
    showDivider_ = divider(groups);
    row->addWidget(showDivider_);

    // Flag
    auto* flagGroup = new QWidget(groups);
    {
        QHBoxLayout* g = group(QStringLiteral("Flag"), flagGroup);
        const struct {
            Flag flag;
            const char* text;
            QColor tint;
            std::optional<Symbol> symbol;
            const char* help;
            const char* name;
        } chips[] = {
            {Flag::pick, "Picked", Theme::pick, Symbol::checkmark, "Picked photos", "chip.picked"},
            {Flag::reject, "Rejected", Theme::reject, Symbol::xmark, "Rejected photos", "chip.rejected"},
            {Flag::none, "Unflagged", Theme::text2, std::nullopt, "Neither picked nor rejected", "chip.unflagged"},
        };
        for (const auto& c : chips) {
            auto* chip = new FilterChip(QString::fromLatin1(c.text), c.tint, flagGroup);
            chip->setObjectName(QString::fromLatin1(c.name));
            if (c.symbol)
                chip->setSymbol(*c.symbol, 10, true);
            chip->setToolTip(QString::fromLatin1(c.help));
            // c refers to an entry of the local table, which is gone when the constructor returns,
            // so the handler has to capture a copy of the flag.
            const Flag flag = c.flag;
            connect(chip, &QAbstractButton::clicked, this, [this, flag] {
                changeMarks([flag](MarkFilter& f) {
                    // remove() tells whether the flag was in the set, which makes this a toggle:
                    // with {pick}, a click on Picked leaves an empty set, a click on Rejected
                    // gives {pick, reject}.
                    if (!f.flags.remove(flag))
                        f.flags.insert(flag);
                });
            });
            // The enum's value is the index, here and in refresh(); Flag's values must stay within
            // the three slots.
            flags_[int(c.flag)] = chip;
            g->addWidget(chip);
        }
    }
    row->addWidget(flagGroup);
    row->addWidget(divider(groups));

    // Rating
    auto* ratingGroup = new QWidget(groups);
    {
        QHBoxLayout* g = group(QStringLiteral("Rating"), ratingGroup);
        operator_ = new QToolButton(ratingGroup);
        operator_->setObjectName(QStringLiteral("ratingOperator"));
        operator_->setPopupMode(QToolButton::InstantPopup);
        operator_->setToolButtonStyle(Qt::ToolButtonTextOnly);
        operator_->setAutoRaise(true);
        operator_->setFocusPolicy(Qt::NoFocus);
        operator_->setFont(Look::font(14, QFont::DemiBold));
        operator_->setStyleSheet(
            QStringLiteral("QToolButton{color:#ececec;border:none;padding:0 2px;}"
                           "QToolButton::menu-indicator{image:none;width:0;}"));
        operator_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        auto* menu = new QMenu(operator_);
        menu->addSection(QStringLiteral("Compare"));
        // An action group is exclusive unless told otherwise, so checking one operator unchecks
        // the previous one.
        auto* choices = new QActionGroup(menu);
        for (RatingOp op : allRatingOps) {
            QAction* a = menu->addAction(toString(op) + QStringLiteral("  ") + description(op));
            a->setCheckable(true);
            // refresh() compares this number with the current operator to find the entry to tick.
            a->setData(int(op));
            choices->addAction(a);
            // Changes the operator only: a rating that is set is kept and compared anew, and
            // without one the choice just waits for the next star click.
            connect(a, &QAction::triggered, this,
                    [this, op] { changeMarks([op](MarkFilter& f) { f.ratingOp = op; }); });
        }
        operator_->setMenu(menu);
        g->addWidget(operator_);

        starCapsule_ = new StarCapsule(ratingGroup);
        starCapsule_->setObjectName(QStringLiteral("starCapsule"));
        auto* starsRow = new QHBoxLayout(starCapsule_);
        starsRow->setContentsMargins(4, 0, 4, 0);
        starsRow->setSpacing(0);
        for (int n = 1; n <= 5; ++n) {
            auto* star = new StarButton(n, starCapsule_);
            connect(star, &QAbstractButton::clicked, this, [this, n] {
                changeMarks([n](MarkFilter& f) {
                    // A click on the star of the current rating clears it, any other star replaces
                    // it: with 3 set, star 3 leaves no rating and star 4 gives 4.
                    if (f.rating == n)
                        f.rating.reset();
                    else
                        f.rating = n;
                });
            });
            stars_[n - 1] = star;
            starsRow->addWidget(star);
        }
        // Margins and five stars: 4 + 5 × 24 + 4 = 128 wide, as high as one star.
        starCapsule_->setFixedSize(4 + 5 * 24 + 4, 30);
        g->addWidget(starCapsule_);

        ratingCount_ = Look::label(QString(), 11, QFont::Normal, Theme::text2, ratingGroup);
        ratingCount_->setObjectName(QStringLiteral("ratingCount"));
        g->addWidget(ratingCount_);

        unrated_ = new FilterChip(QStringLiteral("Unrated"), Theme::text2, ratingGroup);
        unrated_->setObjectName(QStringLiteral("chip.unrated"));
        unrated_->setToolTip(QStringLiteral("Photos with no stars"));
        connect(unrated_, &QAbstractButton::clicked, this,
                [this] { changeMarks([](MarkFilter& f) { f.unrated = !f.unrated; }); });
        g->addWidget(unrated_);
    }
    row->addWidget(ratingGroup);
    row->addWidget(divider(groups));

    // Label
    auto* labelGroup = new QWidget(groups);
    {
        QHBoxLayout* g = group(QStringLiteral("Label"), labelGroup);
        for (LabelColor c : allLabelColors) {
            QString name = toString(c);
            // Indexing into an empty string isn't allowed, so the capital is set only if there is
            // a name. The object name below uses the text as toString() gives it.
            if (!name.isEmpty())
                name[0] = name[0].toUpper();
            auto* chip = new FilterChip(name, color(c), labelGroup);
            chip->setObjectName(QStringLiteral("chip.") + toString(c));
            chip->setDot(color(c));
            chip->setToolTip(name + QStringLiteral(" label"));
            connect(chip, &QAbstractButton::clicked, this, [this, c] {
                changeMarks([c](MarkFilter& f) {
                    if (!f.labels.remove(c))
                        f.labels.insert(c);
                });
            });
            // As with the flags, the enum's value is the index and has to stay below 4, the size
            // of labels_ and of the tally in refresh().
            labels_[int(c)] = chip;
            g->addWidget(chip);
        }
        noLabel_ = new FilterChip(QStringLiteral("No label"), Theme::text2, labelGroup);
        noLabel_->setObjectName(QStringLiteral("chip.nolabel"));
        noLabel_->setToolTip(QStringLiteral("Photos with no colour label"));
        connect(noLabel_, &QAbstractButton::clicked, this,
                [this] { changeMarks([](MarkFilter& f) { f.noLabel = !f.noLabel; }); });
        g->addWidget(noLabel_);
    }
    row->addWidget(labelGroup);

    // The active Assist view
    assistDivider_ = divider(groups);
    row->addWidget(assistDivider_);
    assist_ = new FilterChip(QString(), Theme::pick, groups);
    assist_->setObjectName(QStringLiteral("chip.assist"));
    assist_->setSymbol(Symbol::wand, 10);
    assist_->setTrailingSymbol(Symbol::xmark, 9);
    // Set once and for all: the chip is shown only while such a view is active, so refresh()
    // changes its text and visibility but not this state.
    assist_->setOn(true);
    assist_->setToolTip(QStringLiteral("Turn off this Assist view"));
    connect(assist_, &QAbstractButton::clicked, this, [this] { library_.setFilter(FilterMode::all); });
    row->addWidget(assist_);
    // Takes up the spare width, so the groups stay packed to the left in a wide window.
    row->addStretch(1);

    // The scroll area takes ownership of the widget. This comes after its layout is set, as
    // QScrollArea asks for; a layout added later would not be picked up.
    scroll_->setWidget(groups);
    bar->addWidget(scroll_, 1);

    // The summary stays at the right end, however far the groups scroll.
    auto* end = new QWidget(this);
    auto* summary = new QHBoxLayout(end);
    summary->setContentsMargins(14, 0, 14, 0);
    summary->setSpacing(10);
    summary_ = Look::label(QString(), 13, QFont::Normal, Theme::text2, end);
    summary_->setObjectName(QStringLiteral("filterSummary"));
    summary->addWidget(summary_);
    clear_ = new QPushButton(QStringLiteral("Clear filters"), end);
    clear_->setObjectName(QStringLiteral("clearFilters"));
    clear_->setFocusPolicy(Qt::NoFocus);
    clear_->setAutoDefault(false);
    connect(clear_, &QPushButton::clicked, this, [this] { library_.clearFilters(); });
    summary->addWidget(clear_);
    // Together with the stretch of 1 on the scroll area this gives the summary the width it needs
    // and leaves the groups the rest.
    end->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    bar->addWidget(end);

    // One click may set off more than one of these signals. Each runs a complete refresh(), which
    // relies on no particular order between them.
    connect(&library_, &Library::marksChanged, this, &FilterBar::refresh);
    connect(&library_, &Library::photosChanged, this, &FilterBar::refresh);
    connect(&library_, &Library::filtersChanged, this, &FilterBar::refresh);
    connect(&library_, &Library::visibleChanged, this, &FilterBar::refresh);
    // Fills in the texts, counts and visibility left open above; it uses nearly all the member
    // pointers, so it has to come last.
    refresh();
}

// Edits a copy and hands it back whole, so a change of several fields reaches the library as one
// new filter, and the parts the callback doesn't touch stay as they were.
void FilterBar::changeMarks(const std::function<void(MarkFilter&)>& change) {
    MarkFilter filter = library_.browse().markFilter();
    change(filter);
    library_.setMarkFilter(filter);
}

// The counts come from the whole folder, not from the photos shown, so they don't shrink as
// filters narrow the view. It only reads from the library and may be called at any time after
// construction.
void FilterBar::refresh() {
    const BrowseState& browse = library_.browse();
    const QList<Mark> marks = markList(library_);
    const int total = int(library_.folder().photos().size());
    const int videos = library_.folder().videoCount();
    const MediaFilter media = browse.mediaFilter();
    const MarkFilter& f = browse.markFilter();

    // The group also stays while a media filter is on in a folder without clips; otherwise the
    // chip that is on would vanish and could not be clicked off.
    const bool showMedia = videos >= 1 || media != MediaFilter::all;
    showGroup_->setVisible(showMedia);
    showDivider_->setVisible(showMedia);
    photos_->setOn(media == MediaFilter::photos);
    // The folder's list includes the clips: 120 entries with 8 clips show 112 photos.
    photos_->setCount(total - videos);
    videos_->setOn(media == MediaFilter::videos);
    videos_->setCount(videos);

    // One pass fills all tallies. Each mark goes into exactly one flag slot, and into one colour
    // slot or noLabel, so either set of counts adds up to the number of entries.
    int byFlag[3] = {0, 0, 0};
    int unrated = 0;
    int byLabel[4] = {0, 0, 0, 0};
    int noLabel = 0;
    for (const Mark& m : marks) {
        ++byFlag[int(m.flag)];
        unrated += m.stars == 0 ? 1 : 0;
        if (m.color)
            ++byLabel[int(*m.color)];
        else
            ++noLabel;
    }
    for (Flag flag : {Flag::pick, Flag::reject, Flag::none}) {
        flags_[int(flag)]->setOn(f.flags.contains(flag));
        flags_[int(flag)]->setCount(byFlag[int(flag)]);
    }

    operator_->setText(toString(f.ratingOp));
    operator_->setToolTip(description(f.ratingOp));
    // The menu's section heading is an action too, but not a checkable one; it carries no operator
    // and is passed over.
    for (QAction* a : operator_->menu()->actions())
        if (a->isCheckable())
            a->setChecked(a->data().toInt() == int(f.ratingOp));
    // The member is a plain QWidget pointer because StarCapsule is known in this source file only.
    // The cast holds as long as the constructor stores nothing else there; the same goes for the
    // stars below.
    static_cast<StarCapsule*>(starCapsule_)->setSet(f.rating.has_value());
    for (int n = 1; n <= 5; ++n) {
        auto* star = static_cast<StarButton*>(stars_[n - 1]);
        // Stars light up to the rating whatever the operator is: 3 lights stars 1 to 3 for atMost
        // as well. Without a rating the test stops before reading it.
        star->setLit(f.rating && n <= *f.rating);
        star->setToolTip(description(f.ratingOp) + QLatin1Char(' ') + QString::number(n) +
                         QStringLiteral(" (click again to clear)"));
    }
    // Hidden without a rating, so the old text it may still hold isn't seen.
    ratingCount_->setVisible(f.rating.has_value());
    if (f.rating)
        ratingCount_->setText(QString::number(ratingCount(marks, f.ratingOp, *f.rating)));
    unrated_->setOn(f.unrated);
    unrated_->setCount(unrated);

    for (LabelColor c : allLabelColors) {
        labels_[int(c)]->setOn(f.labels.contains(c));
        labels_[int(c)]->setCount(byLabel[int(c)]);
    }
    noLabel_->setOn(f.noLabel);
    noLabel_->setCount(noLabel);

    // Any mode but all counts as an Assist view, and its name becomes the chip's text.
    const bool assistView = browse.filter() != FilterMode::all;
    assistDivider_->setVisible(assistView);
    assist_->setVisible(assistView);
    if (assistView)
        assist_->setLabel(toString(browse.filter()));

    // Both branches set the text, font, colour, tooltip and button, because the label keeps
    // whatever the previous refresh gave it.
    if (browse.activeFilterCount() < 1) {
        summary_->setText(QStringLiteral("No filters · ") + library_.itemsText());
        summary_->setFont(Look::font(13));
        QPalette p = summary_->palette();
        p.setColor(QPalette::WindowText, Theme::text2);
        summary_->setPalette(p);
        summary_->setToolTip(QString());
        clear_->setVisible(false);
    } else {
        summary_->setText(QString::number(browse.visible().size()) + QStringLiteral(" of ") + library_.itemsText());
        summary_->setFont(Look::font(13, QFont::DemiBold));
        QPalette p = summary_->palette();
        // QLabel draws its text in the palette's WindowText colour; the other roles are kept by
        // editing a copy of the palette.
        p.setColor(QPalette::WindowText, Theme::text);
        summary_->setPalette(p);
        summary_->setToolTip(QStringLiteral("Photos shown with these filters"));
        clear_->setVisible(true);
    }
}

void FilterBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::bar);
    // Drawn over the fill in the last pixel row, at y = 47 for a bar 48 high.
    p.fillRect(QRect(0, height() - 1, width(), 1), Theme::border);
}
