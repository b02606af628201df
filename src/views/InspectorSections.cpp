/*
 * Lays out and paints the inspector's text rows and its tone bars. InfoSection::setRows receives
 * the rows, keeps one label and one value widget per row, and hands each value text to a label
 * class that shortens it to the width it has. Those label classes keep the full text beside the
 * shown one, since each resize has to shorten from the original again. HistogramWell is
 * independent of them and paints directly from its stored bins.
 */
#include "views/InspectorSections.h"

#include "views/CommonWidgets.h"
#include "views/Theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// WindowText is the palette role a QLabel draws its text with; the other roles stay as they were.
void colour(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    w->setPalette(p);
}

// Used both for the labels' fixed width and for the grid's first column, so values start at the
// same place in each section.
constexpr int labelWidth = 66;

}  // namespace

// ------------------------------------------------------------------ MiddleElidedLabel

MiddleElidedLabel::MiddleElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    // Ignored makes the layout disregard the width hint, so a long file name cannot widen the
    // column.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void MiddleElidedLabel::setFullText(const QString& text) {
    if (text == full_ && !this->text().isEmpty())
        return;
    full_ = text;
    setToolTip(QString());
    refit();
    // The size hint is computed from the full text, so the layout has to ask for it again.
    updateGeometry();
}

QSize MiddleElidedLabel::minimumSizeHint() const {
    return QSize(0, fontMetrics().height());
}

QSize MiddleElidedLabel::sizeHint() const {
    return QSize(fontMetrics().horizontalAdvance(full_), fontMetrics().height());
}

void MiddleElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refit();
}

// Starts from full_ and not from the shown text, otherwise a label that was once narrow could not
// regain its middle when widened.
void MiddleElidedLabel::refit() {
    const QString shown = fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(width(), 1));
    if (shown != text())
        setText(shown);
}

// ------------------------------------------------------------------ LineLimitedLabel

LineLimitedLabel::LineLimitedLabel(int lines, QWidget* parent) : QLabel(parent), lines_(std::max(lines, 1)) {
    setTextFormat(Qt::PlainText);
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void LineLimitedLabel::setFullText(const QString& text) {
    if (text == full_ && !this->text().isEmpty())
        return;
    full_ = text;
    setText(fitted(std::max(width(), 1)));
    updateGeometry();
}

// Wraps the text by hand and returns it with explicit line breaks, at most lines_ of them in view.
// With a limit of 2 and a text that needs 3 lines, the first line is kept and the second is cut
// from everything that remains, so the "…" shows that text is missing.
QString LineLimitedLabel::fitted(int width) const {
    // Line breaks in the value count as spaces: the value is one run of text.
    QString flat = full_;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextLayout layout(flat, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (int n = 0; n < lines_; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The line has no text range until its width is set, so this has to come before textStart
        // and textLength are used.
        line.setLineWidth(width);
        const QString piece = flat.mid(line.textStart(), line.textLength());
        const bool last = n == lines_ - 1;
        // Elides the whole remainder, not just this line's piece: the piece already fits the width
        // and would get no "…".
        if (last && line.textStart() + line.textLength() < flat.size())
            lines.append(fontMetrics().elidedText(flat.mid(line.textStart()), Qt::ElideRight, width));
        else
            lines.append(piece.trimmed());
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

// Counts the line breaks in the fitted text plus one, so an empty value still gets the height of
// one line. It has to wrap just as the shown text does, or rows would be cut off or leave a gap.
int LineLimitedLabel::heightForWidth(int width) const {
    const int count = int(fitted(std::max(width, 1)).count(QLatin1Char('\n'))) + 1;
    return count * fontMetrics().lineSpacing();
}

QSize LineLimitedLabel::minimumSizeHint() const {
    return QSize(0, fontMetrics().height());
}

// Assumes a width of at least 100, so that a label not yet laid out does not ask for the height of
// a text wrapped into a sliver.
QSize LineLimitedLabel::sizeHint() const {
    return QSize(fontMetrics().horizontalAdvance(full_), heightForWidth(std::max(width(), 100)));
}

void LineLimitedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    const QString shown = fitted(std::max(width(), 1));
    if (shown != text())
        setText(shown);
}

// ------------------------------------------------------------------ InfoSection

InfoSection::InfoSection(const QString& title, int rowSpacing, int valueLines, QWidget* parent)
    : QWidget(parent), title_(title), valueLines_(valueLines) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(8);
    heading_ = new SectionTitle(title, this);
    headingRow_ = new QHBoxLayout;
    headingRow_->setContentsMargins(0, 0, 0, 0);
    headingRow_->addWidget(heading_, 0, Qt::AlignVCenter);
    // Takes up the spare width, which pushes widgets added later by addToHeading to the far end.
    headingRow_->addStretch(1);
    column_->addLayout(headingRow_);
    grid_ = new QGridLayout;
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(10);
    grid_->setVerticalSpacing(rowSpacing);
    grid_->setColumnMinimumWidth(0, labelWidth);
    grid_->setColumnStretch(1, 1);
    column_->addLayout(grid_);
}

void InfoSection::setTitle(const QString& title) {
    if (title == title_)
        return;
    title_ = title;
    // SectionTitle keeps its text; a new heading takes the old one's place.
    auto* heading = new SectionTitle(title, this);
    headingRow_->replaceWidget(heading_, heading);
    delete heading_;
    heading_ = heading;
}

void InfoSection::addToHeading(QWidget* widget) {
    headingRow_->addWidget(widget, 0, Qt::AlignVCenter);
}

// Reuses the widgets while the labels are the same in number, text and order, so moving between
// photos only changes the values. Any difference, such as going from a still's rows to a clip's,
// deletes and rebuilds them all; a pointer obtained from valueLabel is then no longer valid.
void InfoSection::setRows(const InspectorRows::Rows& rows) {
    bool sameLabels = rows.size() == rows_.size();
    for (qsizetype i = 0; sameLabels && i < rows.size(); ++i)
        sameLabels = rows[i].first == rows_[i].first;
    if (!sameLabels) {
        qDeleteAll(labels_);
        qDeleteAll(values_);
        labels_.clear();
        values_.clear();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QLabel* label = Look::label(rows[i].first, 12, QFont::Normal, Theme::text2, this);
            label->setFixedWidth(labelWidth);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            QLabel* value = valueLines_ <= 1 ? static_cast<QLabel*>(new MiddleElidedLabel(this))
                                             : static_cast<QLabel*>(new LineLimitedLabel(valueLines_, this));
            value->setFont(Look::font(12));
            colour(value, Theme::text);
            grid_->addWidget(label, int(i), 0, Qt::AlignLeft | Qt::AlignTop);
            grid_->addWidget(value, int(i), 1);
            labels_.append(label);
            values_.append(value);
        }
    }
    // Stored only after the comparison with the old labels. From here rows_, labels_ and values_
    // have equal length, which valueLabel relies on when it uses one index for both.
    rows_ = rows;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString text = InspectorRows::shown(rows[i].second);
        if (auto* one = qobject_cast<MiddleElidedLabel*>(values_[i]))
            one->setFullText(text);
        else if (auto* more = qobject_cast<LineLimitedLabel*>(values_[i]))
            more->setFullText(text);
    }
}

// Returns the text before shortening; the first row with the label wins.
QString InfoSection::shownValue(const QString& label) const {
    for (const auto& row : rows_)
        if (row.first == label)
            return InspectorRows::shown(row.second);
    return {};
}

QLabel* InfoSection::valueLabel(const QString& label) const {
    for (qsizetype i = 0; i < rows_.size(); ++i)
        if (rows_[i].first == label)
            return values_[i];
    return nullptr;
}

// ------------------------------------------------------------------ HistogramWell

HistogramWell::HistogramWell(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(wellHeight);
}

void HistogramWell::setBins(const QList<double>& bins) {
    if (bins == bins_)
        return;
    bins_ = bins;
    update();
}

void HistogramWell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-point inset puts the 1-wide border line on whole pixels and keeps it inside the
    // widget.
    const QRectF well = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(well, 6, 6);
    p.fillPath(outline, Theme::well);
    p.setPen(QPen(Theme::border, 1));
    p.drawPath(outline);
    if (bins_.isEmpty())
        return;
    const QRectF area(6, 6, width() - 12, barArea);
    const qsizetype n = bins_.size();
    const double gap = 1;
    // Divides what the gaps leave over: a widget 272 wide has an area of 260, and 44 bins with 43
    // gaps give bars of 217 / 44, about 4.9. The lower bound of 0 covers a widget too narrow for
    // the gaps.
    const double barWidth = std::max(0.0, (area.width() - gap * double(n - 1)) / double(n));
    QColor grey(236, 236, 236);
    grey.setAlphaF(0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(grey);
    for (qsizetype i = 0; i < n; ++i) {
        // A value that is not finite counts as 0, since clamp would let NaN through into the
        // geometry.
        const double v = std::isfinite(bins_[i]) ? std::clamp(bins_[i], 0.0, 1.0) : 0.0;
        const double h = std::max(v * 50, 1.0);
        const QRectF bar(area.left() + double(i) * (barWidth + gap), area.bottom() - h, barWidth, h);
        p.drawRoundedRect(bar, 1, 1);
    }
}
