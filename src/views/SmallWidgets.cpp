/*
 * Measures and paints the captions, tags, marks and buttons laid over photos and in the action
 * bar. In SmallPaint a drawing comes as a pair: a size function and a paint function that share
 * font and padding, so a box made from the first fits the text of the second. The pill, badge and
 * Assist tag widgets store what they were given, answer sizeHint from the size function and hand
 * their rectangle to the paint function. Setters call updateGeometry where the size may change, so
 * the layout asks again, and update for the repaint. FlagButton keeps its own arithmetic in
 * partRects and sizeHint, and the two have to agree.
 */
#include "views/SmallWidgets.h"

#include "views/Theme.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

#include <cmath>

QString plainToolTip(const QString& text) {
    // Text that Qt would not take for markup is returned unchanged, and Qt then shows it as plain
    // text.
    if (!Qt::mightBeRichText(text))
        return text;
    // Escaping turns "<b>" into "&lt;b&gt;", so the reader sees the characters themselves. The
    // surrounding paragraph makes Qt treat the tip as rich text and so resolve the escapes; its
    // "pre" style keeps line breaks and runs of spaces, which rich text would otherwise collapse.
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

namespace SmallPaint {

QFont font(double size, QFont::Weight weight, bool mono) {
    QFont f = mono ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    // A size in pixels keeps text in step with the pixel paddings used here, whatever the font DPI
    // of the desktop. Fractions are rounded, so 12.5 gives 13.
    f.setPixelSize(int(std::lround(size)));
    f.setWeight(weight);
    return f;
}

namespace {

// Rounds the text up to whole pixels before adding the padding on both sides: text 40.3 wide with
// h = 8 gives 41 + 16 = 57. Rounding down could leave the box a fraction too narrow for its text.
QSizeF padded(const QFont& f, const QString& text, double h, double v) {
    const QFontMetricsF m(f);
    return {std::ceil(m.horizontalAdvance(text)) + 2 * h, std::ceil(m.height()) + 2 * v};
}

// Leaves its pen and brush set on the painter, so callers wrap it in save and restore.
void roundedFill(QPainter& painter, QRectF box, double radius, const QColor& fill) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, radius, radius);
}

// Shared by badgeSize and badge because the extra 0.6 pixels between letters widen the text;
// measuring without them would give a box that is too tight.
QFont badgeFont() {
    QFont f = font(11, QFont::Bold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    return f;
}

}  // namespace

QSizeF pillSize(const QString& text, bool mono) {
    return padded(font(12, QFont::Normal, mono), text, 8, 4);
}

void pill(QPainter& painter, QRectF box, const QString& text, bool mono, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Black at 166 of 255, about 65 percent, so the photo still shows faintly through the caption.
    roundedFill(painter, box, 6, QColor(0, 0, 0, 166));
    painter.setFont(font(12, QFont::Normal, mono));
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter, text);
    painter.restore();
}

QSizeF badgeSize(const QString& text) {
    return padded(badgeFont(), text, 8, 4);
}

void badge(QPainter& painter, QRectF box, const QString& text, const QColor& fill, const QColor& ink) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    roundedFill(painter, box, 6, fill);
    painter.setFont(badgeFont());
    painter.setPen(ink);
    painter.drawText(box, Qt::AlignCenter, text);
    painter.restore();
}

QSizeF flagDotSize(Flag flag, double size) {
    return flag == Flag::none ? QSizeF(0, 0) : QSizeF(size, size);
}

void flagDot(QPainter& painter, QRectF box, Flag flag) {
    // Mirrors flagDotSize: without a flag the size is empty and nothing is painted. The painter
    // has not been saved yet, so returning here needs no restore.
    if (flag == Flag::none || box.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const bool pick = flag == Flag::pick;
    painter.setPen(Qt::NoPen);
    painter.setBrush(pick ? Theme::pick : Theme::reject);
    painter.drawEllipse(box);
    // The mark at 0.55 of the dot, heavy.
    const double s = box.width() * 0.55;
    // The square for the mark is centred in the dot: a dot 20 wide gets a mark 11 wide, starting
    // 5.5 to the left of and above the centre.
    const QRectF mark(box.center() - QPointF(s / 2, s / 2), QSizeF(s, s));
    // The stroke grows with the dot but stays at least 1.5 thick, so small marks remain legible: a
    // 20 pixel dot gets 2.4, while a 10 pixel dot would get 1.2 and is raised to 1.5.
    Symbols::draw(painter, pick ? Symbol::checkmark : Symbol::xmark, mark, pick ? Theme::pickInk : Theme::rejectInk,
                  std::max(1.5, box.width() * 0.12));
    painter.restore();
}

QSizeF keyCapSize(const QString& text) {
    const QFontMetricsF m(font(11, QFont::Normal, true));
    return {std::ceil(m.horizontalAdvance(text)) + 12, std::ceil(m.height()) + 2};
}

void keyCap(QPainter& painter, QRectF box, const QString& text, bool dark) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(dark ? QColor(255, 255, 255, 40) : QColor(255, 255, 255, 70), 1));
    painter.setBrush(dark ? QColor(0, 0, 0, 90) : QColor(255, 255, 255, 18));
    // The half pixel inset puts the 1 pixel outline on pixel centres, which keeps it sharp and
    // inside the box.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.setFont(font(11, QFont::Normal, true));
    painter.setPen(dark ? Theme::text2 : Theme::text);
    painter.drawText(box, Qt::AlignCenter, text);
    painter.restore();
}

namespace {

// What a tag shows, worked out once by tagLook so that measuring and painting cannot choose
// different texts.
struct TagLook {
    Symbol symbol;
    QString text;
    QColor ink, fill;
};

// A suggested reject wins over best of burst when a note carries both. The empty result means
// there is no tag; assistTagSize then returns an empty size and assistTag paints nothing.
std::optional<TagLook> tagLook(const AssistNote& note) {
    if (note.suggestReject) {
        QColor fill = Theme::reject;
        fill.setAlphaF(0.92f);
        // Several reasons share one line, as in "a · b".
        return TagLook{Symbol::wand, note.reasons.join(QStringLiteral(" · ")), Theme::rejectInk, fill};
    }
    if (note.bestInBurst)
        return TagLook{Symbol::crown, QObject::tr("Best of burst"), QColor(13, 36, 16), Theme::ok};
    return std::nullopt;
}

}  // namespace

QSizeF assistTagSize(const AssistNote& note) {
    const auto look = tagLook(note);
    if (!look)
        return {0, 0};
    QSizeF s = padded(font(11, QFont::Medium), look->text, 8, 4);
    // A symbol 12 wide plus a gap of 4. With the left padding of 8 this puts the text at 24, the
    // inset assistTag uses for its text box; change them together.
    s.rwidth() += 16;  // the symbol and its gap
    return s;
}

void assistTag(QPainter& painter, QRectF box, const AssistNote& note) {
    const auto look = tagLook(note);
    if (!look)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    roundedFill(painter, box, 6, look->fill);
    Symbols::draw(painter, look->symbol, QRectF(box.left() + 8, box.center().y() - 6, 12, 12), look->ink, 1.4);
    painter.setFont(font(11, QFont::Medium));
    painter.setPen(look->ink);
    const QRectF textBox = box.adjusted(24, 0, -8, 0);
    // The box may be narrower than assistTagSize asked for, so the text is cut to what is left: a
    // box 100 wide leaves 100 - 24 - 8 = 68.
    const QString shown = QFontMetricsF(painter.font()).elidedText(look->text, Qt::ElideRight, textBox.width());
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, shown);
    painter.restore();
}

}  // namespace SmallPaint

// ------------------------------------------------------------------ Pill, Badge

Pill::Pill(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void Pill::set(const QString& text, bool mono, const QColor& color) {
    // Setting the same values again costs neither a layout pass nor a repaint.
    if (text == text_ && mono == mono_ && color == color_)
        return;
    // Has to be worked out before the fields are overwritten. A new colour alone cannot change the
    // size, so it only repaints.
    const bool resized = text != text_ || mono != mono_;
    text_ = text;
    mono_ = mono;
    color_ = color;
    if (resized)
        updateGeometry();
    update();
}

QSize Pill::sizeHint() const {
    return SmallPaint::pillSize(text_, mono_).toSize();
}

void Pill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    SmallPaint::pill(p, rect(), text_, mono_, color_);
}

void Pill::mouseReleaseEvent(QMouseEvent* event) {
    // Qt keeps sending mouse events to the widget that was pressed, even outside it. The check
    // lets the user drag off the pill before releasing to cancel the click.
    if (rect().contains(event->position().toPoint()))
        emit clicked();
}

Badge::Badge(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void Badge::set(const QString& text, const QColor& fill, const QColor& ink) {
    text_ = text;
    fill_ = fill;
    ink_ = ink;
    updateGeometry();
    update();
}

QSize Badge::sizeHint() const {
    return SmallPaint::badgeSize(text_).toSize();
}

void Badge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    SmallPaint::badge(p, rect(), text_, fill_, ink_);
}

// ------------------------------------------------------------------ FlagButton

FlagButton::FlagButton(const QString& title, Symbol symbol, const QColor& fill, const QColor& ink, QWidget* parent)
    : QAbstractButton(parent), title_(title), symbol_(symbol), fill_(fill), ink_(ink) {
    // A click leaves the keyboard focus where it was, so key presses keep reaching the view that
    // had it.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setKey({});
}

void FlagButton::setKey(const QString& key) {
    key_ = key;
    setToolTip(plainToolTip(title_ + QStringLiteral(" (") + key + QStringLiteral(")")));
    updateGeometry();
    update();
}

void FlagButton::setActive(bool active) {
    if (active == active_)
        return;
    active_ = active;
    update();
}

void FlagButton::setCompact(int level) {
    if (level == compact_)
        return;
    compact_ = level;
    updateGeometry();
    update();
}

// The order is fixed: symbol, title, key cap, with parts dropped from the end as the compact level
// rises. paintEvent relies on these positions. With a title 40 wide, the symbol starts at 14, the
// title at 36 and the cap at 84.
QList<QRectF> FlagButton::partRects() const {
    // 14 of padding on either side, 8 between the parts; all centred on the button's height.
    const double mid = height() / 2.0;
    QList<QRectF> parts{QRectF(14, mid - 7, 14, 14)};
    double x = 14 + 14 + 8;
    if (compact_ < 2) {
        const QFontMetricsF m(SmallPaint::font(13, QFont::DemiBold));
        const double tw = std::ceil(m.horizontalAdvance(title_));
        parts.append(QRectF(x, mid - m.height() / 2, tw, m.height()));
        x += tw + 8;
    }
    if (compact_ < 1) {
        const QSizeF cap = SmallPaint::keyCapSize(key_);
        parts.append(QRectF(QPointF(x, mid - cap.height() / 2), cap));
    }
    return parts;
}

// Has to add up to the same layout as partRects. A title of 40 and a cap of 20 give 42 + 48 + 28 =
// 118, which is the cap's right edge at 104 plus 14 of padding. At level 2 the symbol and padding
// alone make 42.
QSize FlagButton::sizeHint() const {
    const QFontMetricsF m(SmallPaint::font(13, QFont::DemiBold));
    double w = 14 + 14 + 14;
    if (compact_ < 2)
        w += 8 + std::ceil(m.horizontalAdvance(title_));
    if (compact_ < 1)
        w += 8 + SmallPaint::keyCapSize(key_).width();
    return QSize(int(std::ceil(w)), 38);
}

void FlagButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(active_ ? fill_ : Theme::controlBorder, 1));
    p.setBrush(active_ ? fill_ : Theme::control);
    p.drawRoundedRect(box, 8, 8);
    const QColor fg = active_ ? ink_ : Theme::text;
    const QList<QRectF> parts = partRects();
    Symbols::draw(p, symbol_, parts[0], fg, 2.2);
    if (compact_ < 2) {
        p.setFont(SmallPaint::font(13, QFont::DemiBold));
        p.setPen(fg);
        // Takes just the horizontal place from the part and centres the text over the full button
        // height.
        p.drawText(QRectF(parts[1].x(), 0, parts[1].width(), height()), Qt::AlignVCenter | Qt::AlignLeft, title_);
    }
    // The third part exists only when the key cap is shown, so its presence stands for the compact
    // level.
    if (parts.size() > 2)
        SmallPaint::keyCap(p, parts[2], key_, false);
}

// ------------------------------------------------------------------ RoundIconButton

RoundIconButton::RoundIconButton(Symbol symbol, const QString& help, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol) {
    setToolTip(help);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(44, 44);
    setCursor(Qt::PointingHandCursor);
}

void RoundIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Theme::controlBorder, 1));
    p.setBrush(Theme::control);
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    // The 16 pixel symbol is centred by hand: 14 + 16 + 14 = 44, the fixed size set in the
    // constructor.
    Symbols::draw(p, symbol_, QRectF(14, 14, 16, 16), Theme::text, 2.2);
}

// Compares squared distances from the centre, which avoids a square root. With a radius of 22 the
// limit is 484: a click at (7, 7) gives 450 and hits, one at (3, 3) gives 722 and misses.
bool RoundIconButton::hitButton(const QPoint& pos) const {
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    const double r = width() / 2.0;
    return d.x() * d.x() + d.y() * d.y() <= r * r;
}

// ------------------------------------------------------------------ UnreadableNote

UnreadableNote::UnreadableNote(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void UnreadableNote::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The offsets below count from this inner box. At the hinted height of 130 it starts at 20, so
    // the symbol spans 20 to 46, the title 54 to 74 and the explanation 80 to 116.
    const QRectF inner = QRectF(rect()).adjusted(20, 20, -20, -20);
    Symbols::draw(p, Symbol::warning, QRectF(inner.center().x() - 14, inner.top(), 28, 26), Theme::reject, 1.3);
    p.setFont(SmallPaint::font(14, QFont::DemiBold));
    p.setPen(Theme::text);
    p.drawText(QRectF(inner.left(), inner.top() + 34, inner.width(), 20), Qt::AlignCenter, tr("Can't read this photo"));
    p.setFont(SmallPaint::font(12));
    p.setPen(Theme::text2);
    p.drawText(QRectF(inner.left(), inner.top() + 60, inner.width(), 36),
               Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
               tr("The file may be damaged, or this system doesn't support this camera's RAW yet."));
}

// ------------------------------------------------------------------ AssistTag

AssistTag::AssistTag(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Starts hidden because there is nothing to show until setNote supplies a note.
    hide();
}

void AssistTag::setNote(const std::optional<AssistNote>& note) {
    note_ = note.value_or(AssistNote{});
    const QSizeF s = SmallPaint::assistTagSize(note_);
    // Visibility follows the measured size, so the rule for which notes have a tag stays in
    // tagLook alone.
    setVisible(!s.isEmpty());
    updateGeometry();
    update();
}

QSize AssistTag::sizeHint() const {
    return SmallPaint::assistTagSize(note_).toSize();
}

void AssistTag::paintEvent(QPaintEvent*) {
    QPainter p(this);
    SmallPaint::assistTag(p, rect(), note_);
}
