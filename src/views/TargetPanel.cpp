/*
 * Lets the user set, clear and fill up to a wanted number of photos, and shows how the picks
 * measure against it. The target is read from the details state, while changes go out through
 * TargetCommands. refresh brings the rows up to date from the target, the pick count and the
 * analysis; it runs at construction, after each of the panel's own commands and on notices from
 * outside. The panel itself keeps only the result of the last fill and the text being typed.
 */
#include "views/TargetPanel.h"

#include "library/DetailsState.h"
#include "views/CommonWidgets.h"
#include "views/PaneNotices.h"
#include "views/PanelKit.h"
#include "views/TargetCommands.h"
#include "views/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace {

void setColor(QLabel* label, const QColor& color) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

// The style's least button width leaves no room for the field beside them.
void compact(QPushButton* button) {
    // Measures the text as it is now, so the button needs its text before this call.
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(button->text()) + 28);
}

// Takes in the Unicode space separators, such as the no-break space, but no line breaks.
bool blank(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

}  // namespace

// Reads a whole number with an optional sign and blanks around it: " +150 " gives 150. Empty text,
// a lone sign, any other character, a value below 1 or one beyond 64 bits gives nothing.
std::optional<int> TargetPanel::parse(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    const QStringView number = QStringView(text).mid(begin, end - begin);
    qsizetype at = 0;
    bool negative = false;
    if (at < number.size() && (number[at] == QLatin1Char('+') || number[at] == QLatin1Char('-'))) {
        negative = number[at] == QLatin1Char('-');
        ++at;
    }
    if (at == number.size())
        return std::nullopt;
    // Accumulated negatively, so the smallest 64-bit number fits too.
    qint64 value = 0;
    for (; at < number.size(); ++at) {
        const char16_t c = number[at].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Tested before the multiplication, which could overflow. Division rounds towards zero, so
        // the limit is exact: after 922337203685477580 a digit 8 still fits, a 9 does not.
        if (value < (LLONG_MIN + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The smallest 64-bit number has no positive counterpart, so negating it would overflow.
        if (value == LLONG_MIN)
            return std::nullopt;
        value = -value;
    }
    if (value < 1)
        return std::nullopt;
    // Larger numbers are cut to the range of int instead of refused: 5000000000 becomes
    // 2147483647.
    return int(std::min<qint64>(value, INT_MAX));
}

TargetPanel::TargetPanel(const DetailsState& details, TargetCommands& commands, PaneNotices& notices, QWidget* parent)
    : PopoverPanel(parent), details_(details), commands_(commands) {
    setObjectName(QStringLiteral("targetPanel"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    stack->addWidget(PanelKit::title(QStringLiteral("Delivery target"), this));

    auto* entry = new QHBoxLayout;
    entry->setSpacing(8);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("targetField"));
    field_->setPlaceholderText(QStringLiteral("e.g. 150"));
    field_->setFixedWidth(90);
    connect(field_, &QLineEdit::returnPressed, this, &TargetPanel::apply);
    entry->addWidget(field_);
    entry->addWidget(Look::label(QStringLiteral("photos"), 13, QFont::Normal, Theme::text2, this));
    entry->addStretch(1);
    set_ = new QPushButton(QStringLiteral("Set"), this);
    set_->setObjectName(QStringLiteral("targetSet"));
    set_->setAutoDefault(false);
    compact(set_);
    connect(set_, &QPushButton::clicked, this, &TargetPanel::apply);
    entry->addWidget(set_);
    clear_ = new QPushButton(QStringLiteral("Clear"), this);
    clear_->setObjectName(QStringLiteral("targetClear"));
    clear_->setAutoDefault(false);
    compact(clear_);
    connect(clear_, &QPushButton::clicked, this, &TargetPanel::clear);
    entry->addWidget(clear_);
    stack->addLayout(entry);

    // One widget holds all the rows that need a target, so refresh can hide them together.
    status_ = new QWidget(this);
    auto* status = new QVBoxLayout(status_);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(8);
    progress_ = new QProgressBar(status_);
    progress_->setObjectName(QStringLiteral("targetProgress"));
    progress_->setTextVisible(false);
    progress_->setFixedHeight(6);
    status->addWidget(progress_);
    line_ = Look::label(QString(), 12, QFont::Normal, Theme::text, status_);
    line_->setObjectName(QStringLiteral("targetLine"));
    status->addWidget(line_);
    fill_ = new QPushButton(status_);
    fill_->setObjectName(QStringLiteral("targetFill"));
    fill_->setAutoDefault(false);
    connect(fill_, &QPushButton::clicked, this, &TargetPanel::fill);
    status->addWidget(fill_, 0, Qt::AlignLeft);
    caption_ = PanelKit::note(QString(), status_);
    status->addWidget(caption_);
    filledLine_ = Look::label(QString(), 11, QFont::Normal, Theme::ok, status_);
    filledLine_->setObjectName(QStringLiteral("targetFilled"));
    status->addWidget(filledLine_);
    stack->addWidget(status_);

    // Other changes of the details don't affect what is shown here. The pick count is covered by
    // the marks and photos notices below.
    connect(&notices, &PaneNotices::detailsChanged, this, [this](DetailChanges c) {
        if (c & (DetailChange::target | DetailChange::analysis))
            refresh();
    });
    connect(&notices, &PaneNotices::marksChanged, this, &TargetPanel::refresh);
    connect(&notices, &PaneNotices::photosChanged, this, &TargetPanel::refresh);
    // Comes last, as refresh uses the widgets made above.
    refresh();
}

void TargetPanel::showEvent(QShowEvent* event) {
    // Each opening starts from the target as it is now, wherever it was set.
    const auto& target = details_.target();
    // Text typed earlier but not set is replaced here.
    field_->setText(target ? QString::number(*target) : QString());
    PopoverPanel::showEvent(event);
}

void TargetPanel::apply() {
    // Text that parse refuses arrives as no target, the same value that clear sends.
    commands_.setTarget(parse(field_->text()));
    // The count of an earlier fill belongs to the target before this one, so its line goes.
    filled_.reset();
    refresh();
}

void TargetPanel::clear() {
    commands_.setTarget(std::nullopt);
    field_->clear();
    refresh();
}

void TargetPanel::fill() {
    filled_ = commands_.fillToTarget();
    // Needed even if a notice has refreshed the panel during the fill, since filled_ gets the new
    // count only after the call returns.
    refresh();
}

void TargetPanel::refresh() {
    const auto& target = details_.target();
    clear_->setVisible(target.has_value());
    status_->setVisible(target.has_value());
    if (target) {
        const int t = *target;
        const int p = commands_.pickCount();
        const bool analysed = !details_.analysis().isEmpty();
        // A range from 0 to 0 would turn the bar into a busy indicator.
        progress_->setRange(0, std::max(t, 1));
        // QProgressBar ignores a value outside its range, so 170 picks for a target of 150 are
        // shown as 150, a full bar.
        progress_->setValue(std::min(t, p));
        fill_->setVisible(p < t);
        caption_->setVisible(p < t);
        // With a target of 150 and 120 picks, the line and the button both speak of 30. The button
        // stays disabled until there is an analysis, and the caption then says why.
        if (p < t) {
            line_->setText(QString::number(t - p) + QStringLiteral(" more picks needed"));
            setColor(line_, Theme::text);
            fill_->setText(QStringLiteral("Fill with the best ") + QString::number(t - p) + QStringLiteral(" photos"));
            fill_->setEnabled(analysed);
            caption_->setText(analysed ? QStringLiteral("Picks the best photo of each burst without a pick first, then "
                                                        "the next best, by Assist's score. Rejects and suggested "
                                                        "rejects are left out. Ctrl+Z undoes.")
                                       : QStringLiteral("Needs the Assist analysis."));
        } else if (p > t) {
            line_->setText(QString::number(p - t) + QStringLiteral(" picks over the target"));
            setColor(line_, Theme::reject);
        } else {
            line_->setText(QStringLiteral("Target reached"));
            setColor(line_, Theme::ok);
        }
        filledLine_->setVisible(filled_.has_value());
        if (filled_)
            filledLine_->setText(QStringLiteral("Picked ") + QString::number(*filled_) + QStringLiteral(" photos"));
    }
    // Comes after the rows are shown or hidden, and without a target too, since both change the
    // space the panel needs.
    PanelKit::fitPopup(this);
}
