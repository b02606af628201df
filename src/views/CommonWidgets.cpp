/*
 * Supplies the fonts, labels and small hand-painted widgets that the other views are built from.
 * The Look functions turn sizes and colours into fonts, labels and surfaces, and the widgets below
 * draw themselves with them. Most of the widgets compute their size hint from the same fonts and
 * gaps that their paintEvent uses, so a change to one has to be made in the other or text gets cut
 * off. Setters that can change the size call updateGeometry() before update(); those that change
 * only the look just repaint.
 */
#include "views/CommonWidgets.h"

#include "views/Theme.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>

#include <cmath>

namespace {
const QColor grey42{42, 42, 42};
const QColor capText{207, 207, 207};

// Takes the colour by value, so the shared theme colours are not altered.
QColor alpha(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}
}  // namespace

namespace Look {

QFont font(double size, QFont::Weight weight, bool monospaced) {
    QFont f = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    // Sizes are given in device-independent pixels, as the layout's points are.
    f.setPixelSize(std::max(1, int(std::lround(size))));
    f.setWeight(weight);
    return f;
}

// Compares the width of each digit with that of zero and allows 0.01 pixel for rounding. A font
// that reports no width for zero fails, even though its digits all agree.
bool hasEqualDigits(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char digit = '1'; digit <= '9'; ++digit)
        if (std::abs(metrics.horizontalAdvance(QLatin1Char(digit)) - zero) > 0.01)
            return false;
    return zero > 0;
}

// Returns the font unchanged when its digits already match. Otherwise it looks for an installed
// proportional family whose digits do, and changes only the family. If there is none, the font
// comes back as it was.
QFont equalDigits(QFont font) {
    if (hasEqualDigits(font))
        return font;
    // Main thread only, as every font use here.
    static QHash<QString, QString> chosen;
    // The family the system really resolved to is the key, not the requested name, so different
    // requests that end at one family share an answer.
    const QString own = QFontInfo(font).family();
    auto it = chosen.find(own);
    if (it == chosen.end()) {
        QString found;
        // Families found here are tried in order and the first match wins, so the few put at the
        // front are considered before the rest of the installed ones.
        QStringList families = QFontDatabase::families();
        for (const char* preferred : {"Noto Sans", "DejaVu Sans", "Liberation Sans"})
            if (families.contains(QLatin1String(preferred)))
                families.prepend(QLatin1String(preferred));
        // Fixed-pitch families would pass the digit test trivially but would turn the whole text
        // monospaced, so they are skipped along with the system's private ones.
        for (const QString& family : families) {
            if (QFontDatabase::isFixedPitch(family) || QFontDatabase::isPrivateFamily(family))
                continue;
            QFont candidate = font;
            candidate.setFamily(family);
            // Qt may substitute another family for the one asked for. The name is checked first,
            // so that the digits measured belong to this candidate.
            if (QFontInfo(candidate).family() == family && hasEqualDigits(candidate)) {
                found = family;
                break;
            }
        }
        // An empty result is stored as well, so a fruitless search through all the families is not
        // repeated for this font.
        it = chosen.insert(own, found);
    }
    if (!it->isEmpty())
        font.setFamily(*it);
    return font;
}

// Replaces the symbols wherever they stand and keeps their order, so "⌘⇧P" becomes "Ctrl+Shift+P".
// Text without them passes through unchanged.
QString shownKey(const QString& key) {
    QString s = key;
    s.replace(QStringLiteral("⌘"), QStringLiteral("Ctrl+"));
    s.replace(QStringLiteral("⌥"), QStringLiteral("Alt+"));
    s.replace(QStringLiteral("⇧"), QStringLiteral("Shift+"));
    s.replace(QStringLiteral("⌫"), QStringLiteral("Backspace"));
    return s;
}

namespace {
// Goes down into nested layouts before the outer one. Items that hold a widget or a spacer return
// no layout and are passed over.
void invalidateAll(QLayout* layout) {
    for (int i = 0; i < layout->count(); ++i)
        if (QLayout* inner = layout->itemAt(i)->layout())
            invalidateAll(inner);
    layout->invalidate();
}
}  // namespace

// Layouts cache their sizes, and a nested one could still answer with an old figure. Dropping the
// caches of the whole tree first makes the minimum reflect the present contents.
int leastWidth(QLayout* layout) {
    invalidateAll(layout);
    return layout->minimumSize().width();
}

QLabel* label(const QString& text, double size, QFont::Weight weight, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    // By default QLabel guesses the format and would render a text that looks like HTML as markup.
    // Plain text shows file names and user input exactly as they are.
    l->setTextFormat(Qt::PlainText);
    l->setFont(font(size, weight));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

void sheetSurface(QWidget* sheet, const QString& objectName) {
    sheet->setObjectName(objectName);
    // A plain child widget does not paint a background of its own; with this set, Qt fills it with
    // the Window colour chosen below.
    sheet->setAutoFillBackground(true);
    QPalette pal = sheet->palette();
    pal.setColor(QPalette::Window, Theme::bar);
    sheet->setPalette(pal);
}

// Builds one button for each object name and gives it its index as id in the group, so the caller
// can read the choice with checkedId(). No button is checked here; the caller sets the initial
// one. The row belongs to the parent, while the group stays the caller's.
QWidget* segmented(QButtonGroup* group, const QStringList& objectNames, const QStringList& titles, QWidget* parent) {
    static const QString style = QStringLiteral(
        "QPushButton{background:#222222;color:#ececec;border:1px solid #3a3a3a;padding:0 10px;%1}"
        "QPushButton:checked{background:#3a3a3a;}");
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    group->setExclusive(true);
    for (qsizetype i = 0; i < objectNames.size(); ++i) {
        // A missing title gives an empty caption instead of an access out of range.
        auto* b = new QPushButton(titles.value(i), row);
        b->setObjectName(objectNames[i]);
        b->setCheckable(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedHeight(24);
        b->setFont(font(12));
        QString corners;
        // Only the outer ends are rounded, so the buttons read as one bar. A single button is both
        // first and last and gets all four corners.
        if (i == 0)
            corners += QStringLiteral("border-top-left-radius:6px;border-bottom-left-radius:6px;");
        if (i == objectNames.size() - 1)
            corners += QStringLiteral("border-top-right-radius:6px;border-bottom-right-radius:6px;");
        b->setStyleSheet(style.arg(corners));
        group->addButton(b, int(i));
        layout->addWidget(b);
    }
    return row;
}

}  // namespace Look

// ------------------------------------------------------------------ KeyCap

KeyCap::KeyCap(const QString& text, bool dark, QWidget* parent)
    : QWidget(parent), text_(::Look::shownKey(text)), dark_(dark) {
    // Clicks pass through to the widget underneath, so the cap never blocks what it labels.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The 12 extra pixels leave 6 on each side of the centred text: a text 20.3 wide is rounded up to
// 21 and gives a cap 33 wide.
QSize KeyCap::sizeHint() const {
    const QFontMetricsF m(::Look::font(11, QFont::Normal, true));
    return QSize(int(std::ceil(m.horizontalAdvance(text_))) + 12, int(std::ceil(m.height())) + 2);
}

void KeyCap::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards puts the one-pixel border on pixel centres, where it is drawn sharp and
    // inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(dark_ ? Qt::NoPen : QPen(Theme::controlBorder, 1));
    p.setBrush(dark_ ? alpha(Theme::pickInk, 0.15) : grey42);
    p.drawRoundedRect(r, 4, 4);
    p.setPen(dark_ ? Theme::pickInk : capText);
    p.setFont(::Look::font(11, QFont::Normal, true));
    p.drawText(rect(), Qt::AlignCenter, text_);
}

// ------------------------------------------------------------------ SectionTitle

SectionTitle::SectionTitle(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Shared by the size hint and the painting, because the letter spacing adds to the width and has
// to be counted in both.
static QFont sectionFont() {
    QFont f = ::Look::font(11, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    return f;
}

QSize SectionTitle::sizeHint() const {
    const QFontMetricsF m(sectionFont());
    return QSize(int(std::ceil(m.horizontalAdvance(shownText()))), int(std::ceil(m.height())));
}

void SectionTitle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(sectionFont());
    p.setPen(Theme::text2);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

// ------------------------------------------------------------------ CountLabel

CountLabel::CountLabel(int value, const QString& label, const QColor& color, QWidget* parent)
    : QWidget(parent), value_(value), label_(label), color_(color) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Returns early when nothing changed, so callers can set the same values repeatedly without
// causing a new layout pass.
void CountLabel::set(int value, const QString& label, const QColor& color) {
    if (value == value_ && label == label_ && color == color_)
        return;
    value_ = value;
    label_ = label;
    color_ = color;
    updateGeometry();
    update();
}

// Number and label are measured in their own weights, as they are painted. The space between them
// belongs to the label part.
QSize CountLabel::sizeHint() const {
    const QFontMetricsF bold(::Look::font(12, QFont::DemiBold));
    const QFontMetricsF plain(::Look::font(12));
    const double w =
        bold.horizontalAdvance(QString::number(value_)) + plain.horizontalAdvance(QLatin1Char(' ') + label_);
    return QSize(int(std::ceil(w)) + 1, int(std::ceil(plain.height())));
}

void CountLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QString number = QString::number(value_);
    p.setFont(::Look::font(12, QFont::DemiBold));
    p.setPen(color_);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, number);
    // Has to be measured while the painter still holds the bold font, since the next line switches
    // to the plain one. A number 18.4 wide moves the label to 19.
    const double x = QFontMetricsF(p.font()).horizontalAdvance(number);
    p.setFont(::Look::font(12));
    p.setPen(Theme::text2);
    p.drawText(rect().adjusted(int(std::ceil(x)), 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
               QLatin1Char(' ') + label_);
}

// ------------------------------------------------------------------ ShortcutFooter

ShortcutFooter::ShortcutFooter(const Items& items, QWidget* parent) : QWidget(parent), items_(items) {
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ShortcutFooter::setItems(const Items& items) {
    if (items == items_)
        return;
    items_ = items;
    updateGeometry();
    update();
}

// Adds up key, a gap of 5 and label for each item, with 22 between items. Keys 10 and 20 wide with
// labels 40 and 50 give 55 + 97 = 152.
QSize ShortcutFooter::sizeHint() const {
    const QFontMetricsF keyM(::Look::font(12, QFont::Normal, true));
    const QFontMetricsF labelM(::Look::font(12));
    double w = 0;
    for (qsizetype i = 0; i < items_.size(); ++i)
        w += keyM.horizontalAdvance(items_[i].first) + 5 + labelM.horizontalAdvance(items_[i].second) + (i ? 22 : 0);
    return QSize(int(std::ceil(w)), barHeight);
}

void ShortcutFooter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::bar);
    p.fillRect(QRect(0, 0, width(), 1), Theme::border);
    const QFont keyFont = ::Look::font(12, QFont::Normal, true);
    const QFont labelFont = ::Look::font(12);
    const QFontMetricsF keyM(keyFont), labelM(labelFont);
    // Centres the whole run of items: a hint of 152 in a footer 400 wide starts at 124. The steps
    // of 5 and 22 below must equal those in sizeHint(), or the run drifts off centre.
    double x = (width() - sizeHint().width()) / 2.0;
    const QRectF row(0, 1, width(), barHeight - 1);
    for (qsizetype i = 0; i < items_.size(); ++i) {
        if (i)
            x += 22;
        p.setFont(keyFont);
        p.setPen(Theme::text);
        const double kw = keyM.horizontalAdvance(items_[i].first);
        // The extra pixel keeps the last glyph from being clipped when the measured width falls
        // short by a fraction. The advance below does not include it.
        p.drawText(QRectF(x, row.top(), kw + 1, row.height()), Qt::AlignLeft | Qt::AlignVCenter, items_[i].first);
        x += kw + 5;
        p.setFont(labelFont);
        p.setPen(Theme::text2);
        const double lw = labelM.horizontalAdvance(items_[i].second);
        p.drawText(QRectF(x, row.top(), lw + 1, row.height()), Qt::AlignLeft | Qt::AlignVCenter, items_[i].second);
        x += lw;
    }
}

// ------------------------------------------------------------------ StyledButton

StyledButton::StyledButton(Look look, int height, const QString& text, QWidget* parent)
    : QAbstractButton(parent), look_(look), height_(height) {
    setText(text);
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::ArrowCursor);
    // Keys belong to the culling view; the button is clicked with the mouse.
    setFocusPolicy(Qt::NoFocus);
}

// The key is kept as given; KeyCap turns its symbols into words when the button is measured and
// painted.
void StyledButton::setKeyCap(const QString& key) {
    keyCap_ = key;
    updateGeometry();
    update();
}

static QFont buttonFont(StyledButton::Look look) {
    return ::Look::font(13, look == StyledButton::Look::primary ? QFont::DemiBold : QFont::Medium);
}

void StyledButton::setSymbol(Symbol symbol) {
    symbol_ = symbol;
    updateGeometry();
    update();
}

// The leading symbol's size and its gap to the label.
static constexpr double buttonSymbol = 14, buttonSymbolGap = 6;

// The 28 is the margin of 14 on both sides. A label 60 wide with a symbol and no key cap gives 60
// + 28 + 20 = 108.
QSize StyledButton::sizeHint() const {
    double w = QFontMetricsF(buttonFont(look_)).horizontalAdvance(text()) + 28;
    if (symbol_)
        w += buttonSymbol + buttonSymbolGap;
    if (!keyCap_.isEmpty())
        w += 10 + KeyCap(keyCap_, true).sizeHint().width();
    return QSize(int(std::ceil(w)), height_);
}

void StyledButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool primary = look_ == Look::primary;
    // A button that cannot be pressed now says so: fill, border, label and
    // key cap fade together, the way the desktop's own buttons grey out.
    if (!isEnabled())
        p.setOpacity(disabledOpacity);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = primary ? Theme::pick : grey42;
    if (isDown())
        fill = alpha(fill, primary ? 0.8 : 0.7);
    p.setPen(Qt::NoPen);
    // The fill covers the full rectangle, while the border of a secondary button is drawn
    // separately, half a pixel further in, so that its line stays sharp.
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 7, 7);
    if (!primary) {
        p.setPen(QPen(Theme::controlBorder, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, 6.5, 6.5);
    }
    const QFont f = buttonFont(look_);
    const QFontMetricsF m(f);
    const double textW = m.horizontalAdvance(text());
    // Runs from left to right through symbol, label and key cap. Each step adds the same width and
    // gap that sizeHint() counted.
    double x = 14;
    if (symbol_) {
        Symbols::draw(p, *symbol_, QRectF(x, (height() - buttonSymbol) / 2.0, buttonSymbol, buttonSymbol),
                      primary ? Theme::pickInk : Theme::text);
        x += buttonSymbol + buttonSymbolGap;
    }
    p.setFont(f);
    p.setPen(primary ? Theme::pickInk : Theme::text);
    p.drawText(QRectF(x, 0, textW + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (!keyCap_.isEmpty()) {
        // A temporary that is never shown: it supplies the converted text and the size, and the
        // cap is painted by hand so that it shares the button's opacity.
        const KeyCap cap(keyCap_, primary);
        const QSize cs = cap.sizeHint();
        const QRectF box(x + textW + 10, (height() - cs.height()) / 2.0, cs.width(), cs.height());
        p.setPen(primary ? Qt::NoPen : QPen(Theme::controlBorder, 1));
        p.setBrush(primary ? alpha(Theme::pickInk, 0.15) : grey42);
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        // Inside this class plain Look means the button's own enum, so the namespace needs the
        // leading colons.
        p.setFont(::Look::font(11, QFont::Normal, true));
        p.setPen(primary ? Theme::pickInk : capText);
        p.drawText(box, Qt::AlignCenter, cap.text());
    }
}

// ------------------------------------------------------------------ Spinner

Spinner::Spinner(int size, QWidget* parent) : QWidget(parent), size_(size), timer_(new QTimer(this)) {
    setFixedSize(size, size);
    timer_->setInterval(80);
    connect(timer_, &QTimer::timeout, this, [this] {
        // The step equals the distance between two spokes, so the spokes stay in place and only
        // the brightness appears to travel.
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

// The timer runs only between show and hide, so a hidden spinner causes no wake-ups or repaints.
void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_->start();
}

void Spinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_->stop();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(angle_);
    const double r = size_ / 2.0;
    // A tenth of the size, but at least 1.5 so that small spinners stay visible: size 20 gives 2,
    // while size 10 would give 1 and is raised.
    const double w = std::max(1.5, size_ / 10.0);
    for (int i = 0; i < 12; ++i) {
        QColor c = Theme::text2;
        // Opacity climbs from 0.15 at the first spoke to 1.0 at the last. As the turn is
        // clockwise, the brightest spoke leads and the fading ones trail behind it.
        c.setAlphaF(float(0.15 + 0.85 * (i / 11.0)));
        p.setPen(QPen(c, w, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -r * 0.45), QPointF(0, -r * 0.9));
        p.rotate(30);
    }
}

// ------------------------------------------------------------------ FittedLabel

FittedLabel::FittedLabel(double size, QFont::Weight weight, const QColor& color, QWidget* parent)
    : QWidget(parent), color_(color) {
    setFont(::Look::font(size, weight));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void FittedLabel::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    updateGeometry();
    update();
}

// Shortens the text to the present width each time it is asked for, so a resize needs no extra
// bookkeeping.
QString FittedLabel::shownText() const {
    return fontMetrics().elidedText(text_, elide_, width());
}

void FittedLabel::setElideMode(Qt::TextElideMode mode) {
    elide_ = mode;
    // Neither size hint depends on where the ellipsis goes, so a repaint is enough.
    update();
}

// Asks for the full text, while minimumSizeHint() lets a layout squeeze the label down to the
// ellipsis. Between the two the text is elided.
QSize FittedLabel::sizeHint() const {
    return QSize(fontMetrics().horizontalAdvance(text_), fontMetrics().height());
}

QSize FittedLabel::minimumSizeHint() const {
    // Room for the ellipsis at least.
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("…")), fontMetrics().height());
}

void FittedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(color_);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

// ------------------------------------------------------------------ SymbolButton

SymbolButton::SymbolButton(Symbol kind, double symbolSize, QSize minimum, QWidget* parent)
    : QAbstractButton(parent), kind_(kind), symbolSize_(symbolSize), minimum_(minimum), color_(Theme::text2) {
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The symbol is drawn into a square of fixed size, so changing its kind cannot change the size
// hint.
void SymbolButton::setSymbol(Symbol kind) {
    if (kind_ != kind) {
        kind_ = kind;
        update();
    }
}

void SymbolButton::setColor(const QColor& color) {
    if (color_ != color) {
        color_ = color;
        update();
    }
}

// Unlike the symbol and the colour, the label changes the width, so the layout has to be told.
void SymbolButton::setLabel(const QString& text, double size, bool semibold) {
    label_ = text;
    labelSize_ = size;
    semibold_ = semibold;
    updateGeometry();
    update();
}

// A symbol of 14 with a label 30 wide gives 14 + 2 + 4 + 30 = 50; the minimum given at
// construction wins where it is larger.
QSize SymbolButton::sizeHint() const {
    double w = symbolSize_ + 2;
    if (!label_.isEmpty())
        w += 4 + QFontMetricsF(::Look::font(labelSize_, semibold_ ? QFont::DemiBold : QFont::Normal))
                     .horizontalAdvance(label_);
    return QSize(std::max(minimum_.width(), int(std::ceil(w))), std::max(minimum_.height(), int(symbolSize_) + 4));
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The symbol alone is centred; with a label the pair is.
    const double content = label_.isEmpty() ? symbolSize_ : sizeHint().width() - 2;
    // Never negative, so in a button that is too narrow the symbol still starts at the left edge.
    const double x = std::max(0.0, (width() - content) / 2.0);
    const QRectF sym(x, (height() - symbolSize_) / 2.0, symbolSize_, symbolSize_);
    // Only the symbol darkens while the button is pressed; the label keeps its colour.
    Symbols::draw(p, kind_, sym, isDown() ? color_.darker(130) : color_);
    if (!label_.isEmpty()) {
        p.setFont(::Look::font(labelSize_, semibold_ ? QFont::DemiBold : QFont::Normal));
        p.setPen(color_);
        p.drawText(QRectF(sym.right() + 4, 0, width() - sym.right() - 4, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   label_);
    }
}
