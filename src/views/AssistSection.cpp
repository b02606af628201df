/*
 * Builds a column of a title, a list of verdict lines and a grid of names and values, and fills it
 * from the current photo's analysis and note. refresh() is the one entry point for new data: it
 * works out the lines and rows, compares them with what is on screen and recreates widgets only
 * where the old ones no longer fit. The static text functions depend on their arguments alone and
 * touch no widget. No signal is connected here, so the block changes only when its owner calls
 * refresh().
 */
#include "views/AssistSection.h"

#include "library/Assistant.h"
#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "views/CommonWidgets.h"
#include "views/InspectorSections.h"
#include "views/Symbols.h"
#include "views/Theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Used both for the grid's first column and for the name labels in it, so the values start at the
// same x in each row.
constexpr int nameWidth = 66;
// The comparison is strict: an openness of exactly 0.13 still counts as open.
constexpr double closedBelow = 0.13;

void colour(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    w->setPalette(p);
}

// A symbol drawn at the text's size, in the text's colour.
class SymbolMark : public QWidget {
public:
    SymbolMark(Symbol symbol, const QColor& color, QWidget* parent) : QWidget(parent), symbol_(symbol), color_(color) {
        setFixedSize(14, 14);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        Symbols::draw(p, symbol_, QRectF(1, 1, 12, 12), color_);
    }

private:
    Symbol symbol_;
    QColor color_;
};

}  // namespace

AssistSection::AssistSection(const Assistant& assistant, const BrowseState& browse, QWidget* parent)
    : QWidget(parent), assistant_(assistant), browse_(browse) {
    setObjectName(QStringLiteral("inspector.assist"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(8);
    column_->addWidget(new SectionTitle(QStringLiteral("Assist"), this));
    // The verdict's lines are items of the block itself, 8 apart like its parts.
    verdictBox_ = new QWidget(this);
    verdictColumn_ = new QVBoxLayout(verdictBox_);
    verdictColumn_->setContentsMargins(0, 0, 0, 0);
    verdictColumn_->setSpacing(8);
    column_->addWidget(verdictBox_);
    grid_ = new QGridLayout;
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(10);
    grid_->setVerticalSpacing(6);
    grid_->setColumnMinimumWidth(0, nameWidth);
    grid_->setColumnStretch(1, 1);
    column_->addLayout(grid_);
    // Stays hidden until refresh() finds an analysis; the constructor does not call refresh()
    // itself.
    setVisible(false);
}

QString AssistSection::scoreText(const std::optional<AssistNote>& note) {
    if (!note)
        return QStringLiteral("—");
    // llround has no defined result for NaN or infinity, so such a score is shown as 0.
    const double score = std::isfinite(note->score) ? note->score : 0;
    // Halves away from zero: 0.125 reads 13.
    return QString::asprintf("%lld", static_cast<long long>(std::llround(score * 100)));
}

QString AssistSection::facesText(const PhotoAnalysis& analysis) {
    const QList<FaceInfo> faces = analysis.mainFaces();
    if (faces.isEmpty())
        return QStringLiteral("none");
    // One face below the limit is enough, and a face without an openness value never counts as
    // closed. Three faces with 0.5, 0.1 and no value give "3 · eyes closed".
    const bool closed = std::any_of(faces.begin(), faces.end(), [](const FaceInfo& face) {
        return face.eyeOpenness && *face.eyeOpenness < closedBelow;
    });
    return QString::number(faces.size()) + (closed ? QStringLiteral(" · eyes closed") : QStringLiteral(" · eyes open"));
}

QString AssistSection::seenText(const QHash<QString, double>& labels) {
    // A QHash has no order to rely on, so the labels are copied into a list that can be sorted.
    // With dog 0.9, cat 0.9 and tree 0.5 the result is "cat, dog, tree".
    QList<std::pair<QString, double>> sorted;
    for (auto it = labels.constBegin(); it != labels.constEnd(); ++it)
        sorted.append({it.key(), it.value()});
    // Highest first; equal confidences by name, so the row never flickers.
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    QStringList names;
    for (qsizetype i = 0; i < sorted.size() && i < 4; ++i)
        names.append(sorted[i].first);
    return names.join(QStringLiteral(", "));
}

void AssistSection::refresh() {
    const std::optional<PhotoAnalysis> analysis = assistant_.currentAnalysis();
    setVisible(analysis.has_value());
    // The early return leaves the earlier lines and rows in the hidden widgets, so verdict() and
    // rows() keep returning them until the next analysed photo.
    if (!analysis)
        return;
    // A negative id means there is no current photo, so no note is asked for; the score then reads
    // as a dash.
    const qint64 current = browse_.current();
    const std::optional<AssistNote> note = current >= 0 ? assistant_.note(current) : std::nullopt;

    QList<VerdictLine> lines;
    // Reasons to reject win over the burst: a photo that has both shows its reasons and no crown.
    if (note && !note->reasons.isEmpty()) {
        for (const QString& reason : note->reasons)
            lines.append({Symbol::wand, reason, Theme::reject});
    } else if (note && note->bestInBurst) {
        lines.append({Symbol::crown, QStringLiteral("Best of its burst"), Theme::ok});
    } else {
        lines.append({std::nullopt, QStringLiteral("Nothing to flag"), Theme::text2});
    }
    // The colour is part of the comparison key, so a line whose text stays the same but whose
    // colour changes is rebuilt too.
    QStringList shown;
    for (const VerdictLine& line : lines)
        shown.append(line.text + QLatin1Char('\n') + line.color.name());
    // Redrawn often (each decode, each step): the lines are only rebuilt when they change.
    if (shown != shownLines_) {
        shownLines_ = shown;
        rebuildVerdict(lines);
    }

    QList<std::pair<QString, QString>> rows{{QStringLiteral("Score"), scoreText(note)},
                                            {QStringLiteral("Faces"), facesText(*analysis)}};
    if (!analysis->labels.isEmpty())
        rows.append({QStringLiteral("Seen"), seenText(analysis->labels)});
    // The row count is the only thing that calls for new widgets: it goes between 2 and 3 as
    // "Seen" comes and goes, and is 0 before the first fill. Deleting a label also takes it out of
    // the grid, so the same cells can be filled again.
    if (rows.size() != rows_.size()) {
        qDeleteAll(names_);
        qDeleteAll(values_);
        names_.clear();
        values_.clear();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QLabel* name = Look::label(rows[i].first, 12, QFont::Normal, Theme::text2, this);
            name->setFixedWidth(nameWidth);
            name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            auto* value = new LineLimitedLabel(2, this);
            value->setFont(Look::font(12));
            colour(value, Theme::text);
            grid_->addWidget(name, int(i), 0, Qt::AlignLeft | Qt::AlignTop);
            grid_->addWidget(value, int(i), 1);
            names_.append(name);
            values_.append(value);
        }
    }
    // Assigned after the size check above, which needs the old rows. From here on rows_, names_
    // and values_ have the same length, and valueLabel() relies on that.
    rows_ = rows;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        names_[i]->setText(rows[i].first);
        // The cast holds because values_ is filled only in the loop above, with LineLimitedLabel
        // objects.
        static_cast<LineLimitedLabel*>(values_[i])->setFullText(rows[i].second);
    }
}

void AssistSection::rebuildVerdict(const QList<VerdictLine>& lines) {
    // Each row widget owns its mark and its label, so deleting the rows frees the labels as well;
    // verdictLabels_ is only cleared, since deleting its entries would free them twice.
    qDeleteAll(verdictLines_);
    verdictLines_.clear();
    verdictLabels_.clear();
    for (const VerdictLine& line : lines) {
        auto* row = new QWidget(verdictBox_);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        if (line.symbol)
            h->addWidget(new SymbolMark(*line.symbol, line.color, row), 0, Qt::AlignTop);
        // Reasons are words from the analysis: shown as written, never as markup.
        QLabel* text = Look::label(line.text, 12, QFont::Normal, line.color, row);
        text->setWordWrap(true);
        h->addWidget(text, 1);
        verdictColumn_->addWidget(row);
        verdictLines_.append(row);
        verdictLabels_.append(text);
    }
}

QStringList AssistSection::verdict() const {
    QStringList texts;
    for (QLabel* label : verdictLabels_)
        texts.append(label->text());
    return texts;
}

QLabel* AssistSection::valueLabel(const QString& name) const {
    for (qsizetype i = 0; i < rows_.size(); ++i)
        if (rows_[i].first == name)
            return values_[i];
    return nullptr;
}
