/*
 * Turns the search, the selected folder and the active filters into rows of label and value, and
 * shows them under a fixed title with up to two buttons. The functions in NoMatches only read the
 * state and build text. The widget calls them from refresh, which runs at the end of construction
 * and again on each FilterNotice::changed, and which fills the table and sets what is visible.
 * Clicks go out through FilterCommands and change nothing in the widget directly.
 */
#include "views/NoMatchesView.h"

#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "model/Meta.h"
#include "views/CommonWidgets.h"
#include "views/SmallWidgets.h"
#include "views/Symbols.h"
#include "views/Theme.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace NoMatches {

// Moves both ends of a half-open range inwards and copies what is left, so blanks between words
// stay. A line break stops the trimming at its side. Text made of blanks only ends with both ends
// equal and gives an empty string.
QString trimmedSearch(const QString& text) {
    // Blanks of every kind and tabs go, line breaks stay.
    auto blank = [](QChar c) { return c != u'\n' && c != u'\r' && (c == u'\t' || c.isSpace()); };
    qsizetype from = 0, to = text.size();
    while (from < to && blank(text[from]))
        ++from;
    while (to > from && blank(text[to - 1]))
        --to;
    return text.mid(from, to - from);
}

// The order comes from these tests, not from the set, so pick and reject together read "Picked or
// Rejected" whichever was added first.
QString flagsText(const MarkFilter& filter) {
    QStringList parts;
    if (filter.flags.contains(Flag::pick))
        parts.append(QStringLiteral("Picked"));
    if (filter.flags.contains(Flag::none))
        parts.append(QStringLiteral("Unflagged"));
    if (filter.flags.contains(Flag::reject))
        parts.append(QStringLiteral("Rejected"));
    return parts.join(QStringLiteral(" or "));
}

// A rating of 3 with atLeast and unrated set gives "≥ ★★★ or Unrated". The rating is tested for
// being set, not for its value, so 0 still gives the sign, followed by no stars.
QString ratingText(const MarkFilter& filter) {
    QStringList parts;
    if (filter.rating) {
        const QString sign = filter.ratingOp == RatingOp::atLeast   ? QStringLiteral("\u2265")
                             : filter.ratingOp == RatingOp::exactly ? QStringLiteral("=")
                                                                    : QStringLiteral("\u2264");
        parts.append(sign + u' ' + QString(std::max(0, *filter.rating), QChar(0x2605)));
    }
    if (filter.unrated)
        parts.append(QStringLiteral("Unrated"));
    return parts.join(QStringLiteral(" or "));
}

QString labelsText(const MarkFilter& filter) {
    // The order here is the order in the text, and a colour missing from the table adds nothing to
    // it.
    static const QPair<LabelColor, const char*> names[] = {{LabelColor::red, "Red"},
                                                           {LabelColor::yellow, "Yellow"},
                                                           {LabelColor::green, "Green"},
                                                           {LabelColor::blue, "Blue"}};
    QStringList parts;
    for (const auto& [color, name] : names)
        if (filter.labels.contains(color))
            parts.append(QLatin1String(name));
    if (filter.noLabel)
        parts.append(QStringLiteral("No label"));
    return parts.join(QStringLiteral(" or "));
}

// The order of the tests is the order of the rows. refresh compares the result with the list it
// last showed, so the same state must give an equal list.
Conditions conditions(const BrowseState& browse, const FolderState& folders) {
    const MarkFilter& marks = browse.markFilter();
    Conditions list;
    // The trimmed text decides here, while resetOffered tests the raw text: a search of three
    // spaces gives no row but still brings up the clear button.
    if (const QString search = trimmedSearch(browse.searchText()); !search.isEmpty())
        list.append({QStringLiteral("Search"), QStringLiteral("\u201C") + search + QStringLiteral("\u201D")});
    if (const QString& folder = folders.selectedFolder(); !folder.isEmpty())
        list.append({QStringLiteral("Folder"), folder});
    if (!marks.flags.isEmpty())
        list.append({QStringLiteral("Flag"), flagsText(marks)});
    if (marks.rating || marks.unrated)
        list.append({QStringLiteral("Rating"), ratingText(marks)});
    if (!marks.labels.isEmpty() || marks.noLabel)
        list.append({QStringLiteral("Label"), labelsText(marks)});
    if (browse.mediaFilter() != MediaFilter::all)
        list.append({QStringLiteral("Show"), browse.mediaFilter() == MediaFilter::photos
                                                 ? QStringLiteral("Photos only")
                                                 : QStringLiteral("Videos only")});
    if (browse.filter() != FilterMode::all)
        list.append({QStringLiteral("Assist"), browse.filter() == FilterMode::suggested
                                                   ? QStringLiteral("Assist suggestions")
                                                   : QStringLiteral("Best of each burst")});
    // All camera settings share one row that gives only their number, such as "3 camera settings".
    if (const ExifFilter& exif = browse.exifFilter(); exif.isActive()) {
        const int n = exif.activeCount();
        list.append({QStringLiteral("Camera"), n == 1 ? QStringLiteral("1 camera setting")
                                                      : QString::number(n) + QStringLiteral(" camera settings")});
    }
    return list;
}

// The selected folder is not asked about, because refresh ties the other button to it.
bool resetOffered(const BrowseState& browse) {
    return !browse.searchText().isEmpty() || browse.activeFilterCount() >= 1 || browse.exifFilter().isActive();
}

// Expects resetOffered to be true: with nothing active the first return would still say "Clear
// filters". A search alone gives "Clear search", and the longer title needs a filter or camera
// setting beside it.
QString resetTitle(const BrowseState& browse) {
    if (browse.searchText().isEmpty())
        return QStringLiteral("Clear filters");
    if (browse.activeFilterCount() == 0 && !browse.exifFilter().isActive())
        return QStringLiteral("Clear search");
    return QStringLiteral("Clear search and filters");
}

}  // namespace NoMatches

namespace {

// The accent-filled button with the symbol before its title.
class ResetButton : public StyledButton {
public:
    explicit ResetButton(QWidget* parent) : StyledButton(StyledButton::Look::primary, barHeight, QString(), parent) {}

    // The terms must match the offsets in paintEvent: margin, symbol, gap, title, margin. A title
    // 100.2 wide gives 147.2, rounded up to 148 so that its end is not cut.
    QSize sizeHint() const override {
        const double w = QFontMetricsF(titleFont()).horizontalAdvance(text());
        return QSize(int(std::ceil(14 + glyph + 6 + w + 14)), barHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor fill = Theme::pick;
        if (isDown())
            fill.setAlphaF(0.8);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 7, 7);
        Symbols::draw(p, Symbol::arrowCounterclockwise, QRectF(14, (height() - glyph) / 2.0, glyph, glyph),
                      Theme::pickInk, 1.6);
        p.setFont(titleFont());
        p.setPen(Theme::pickInk);
        p.drawText(QRectF(14 + glyph + 6, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    // Inside this class a plain Look means StyledButton::Look, so the leading colons are needed to
    // reach the font helper.
    static QFont titleFont() { return ::Look::font(13, QFont::DemiBold); }
    static constexpr int barHeight = 32;
    static constexpr double glyph = 13;
};

// The symbol over the title, drawn in the secondary text colour.
class NoMatchesSymbol : public QWidget {
public:
    explicit NoMatchesSymbol(QWidget* parent) : QWidget(parent) { setFixedSize(40, 36); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        Symbols::draw(p, Symbol::photoOnRectangleAngled, QRectF(rect()).adjusted(1, 1, -1, -1), Theme::text2, 1.4);
    }
};

// The conditions' card: rounded, filled and bordered.
class ConditionsCard : public QWidget {
public:
    explicit ConditionsCard(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(card, Theme::control);
        p.setPen(QPen(Theme::controlBorder, 1));
        // A pen one pixel wide is centred on its path, so the half-pixel inset keeps the border
        // inside the widget. The radius shrinks by the same half to follow the fill's corners.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
    }
};

}  // namespace

// The commands are held by reference and must outlive the view.
NoMatchesView::NoMatchesView(const FilterParts& parts, FilterCommands& commands, QWidget* parent)
    : QWidget(parent), parts_(parts), commands_(commands) {
    setObjectName(QStringLiteral("noMatchesView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(30, 30, 30, 30);
    column->setSpacing(14);
    column->addStretch(1);
    column->addWidget(new NoMatchesSymbol(this), 0, Qt::AlignHCenter);
    QLabel* title = Look::label(QStringLiteral("No photos match"), 16, QFont::DemiBold, Theme::text, this);
    title->setObjectName(QStringLiteral("noMatchesTitle"));
    column->addWidget(title, 0, Qt::AlignHCenter);

    table_ = new ConditionsCard(this);
    table_->setObjectName(QStringLiteral("noMatchesConditions"));
    grid_ = new QGridLayout(table_);
    grid_->setContentsMargins(14, 10, 14, 10);
    grid_->setHorizontalSpacing(10);
    grid_->setVerticalSpacing(6);
    column->addWidget(table_, 0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    reset_ = new ResetButton(this);
    reset_->setObjectName(QStringLiteral("noMatchesReset"));
    connect(reset_, &QAbstractButton::clicked, this, [this] { commands_.clearSearchAndFilters(); });
    buttons->addWidget(reset_);
    allFolders_ = new StyledButton(StyledButton::Look::secondary, 32, QStringLiteral("Show all folders"), this);
    allFolders_->setObjectName(QStringLiteral("noMatchesAllFolders"));
    // The empty string is the value that conditions and refresh read as no folder selected.
    connect(allFolders_, &QAbstractButton::clicked, this, [this] { commands_.selectFolder(QString()); });
    buttons->addWidget(allFolders_);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);

    // Every condition it lists is a filter, the folder selected or what they leave visible.
    connect(&parts_.notice, &FilterNotice::changed, this, &NoMatchesView::refresh);
    // The signal reports only later changes, so the first fill is done here, once the table and
    // both buttons exist.
    refresh();
}

// Rebuilds the rows only when the list differs from the one shown, but updates the buttons each
// time, since a search of blanks changes the clear button and not the list.
void NoMatchesView::refresh() {
    const NoMatches::Conditions now = NoMatches::conditions(parts_.browse, parts_.folder);
    if (now != shown_) {
        shown_ = now;
        // A layout item does not own its widget, so the label and the item are deleted separately.
        while (QLayoutItem* item = grid_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (int r = 0; r < shown_.size(); ++r) {
            grid_->addWidget(Look::label(shown_[r].first, 12, QFont::Normal, Theme::text2, table_), r, 0,
                             Qt::AlignLeft | Qt::AlignTop);
            QLabel* value = Look::label(shown_[r].second, 12, QFont::Normal, Theme::text, table_);
            // Two lines at most: a long search or folder path wraps once and
            // is cut after that.
            value->setWordWrap(true);
            value->setMaximumWidth(420);
            // A short value keeps its one line: a wrapping label otherwise
            // asks for a width of its own guess and breaks "Assist
            // suggestions" in two.
            value->setMinimumWidth(std::min(420, value->fontMetrics().horizontalAdvance(shown_[r].second) + 2));
            // With a line spacing of 15 the limit is 31.
            value->setMaximumHeight(QFontMetrics(value->font()).lineSpacing() * 2 + 1);
            grid_->addWidget(value, r, 1, Qt::AlignLeft | Qt::AlignTop);
        }
    }
    // No conditions, no card.
    table_->setVisible(!shown_.isEmpty());
    const bool offered = NoMatches::resetOffered(parts_.browse);
    reset_->setVisible(offered);
    // The title is set only while the button is offered, as resetTitle expects. Its width comes
    // from the text, so the layout has to ask for sizeHint again.
    if (offered && reset_->text() != NoMatches::resetTitle(parts_.browse)) {
        reset_->setText(NoMatches::resetTitle(parts_.browse));
        reset_->updateGeometry();
    }
    allFolders_->setVisible(!parts_.folder.selectedFolder().isEmpty());
}

void NoMatchesView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::viewer);
}
