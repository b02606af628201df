#pragma once
// The inspector's block about what the analysis and Assist make of the
// current photo: the reasons Assist would reject it (or that it is the best
// of its burst), its score, its people and their eyes, and what it shows.
// Only reads the library; nothing shows until the photo has been analysed.

#include "assist/Analysis.h"
#include "assist/Grouping.h"
#include "views/Symbols.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QWidget>

#include <optional>

class Assistant;
class BrowseState;
class QGridLayout;
class QLabel;
class QVBoxLayout;

class AssistSection : public QWidget {
    Q_OBJECT
public:
    AssistSection(const Assistant& assistant, const BrowseState& browse, QWidget* parent = nullptr);

    void refresh();

    // What the block says, for the tests: the verdict lines in order and the
    // grid's rows (name, value).
    QStringList verdict() const;
    QList<std::pair<QString, QString>> rows() const { return rows_; }
    QList<QLabel*> verdictLabels() const { return verdictLabels_; }
    QLabel* valueLabel(const QString& name) const;

    // The row texts, from the note and the analysis alone.
    static QString scoreText(const std::optional<AssistNote>& note);
    static QString facesText(const PhotoAnalysis& analysis);
    static QString seenText(const QHash<QString, double>& labels);

private:
    struct VerdictLine {
        std::optional<Symbol> symbol;
        QString text;
        QColor color;
    };
    void rebuildVerdict(const QList<VerdictLine>& lines);

    const Assistant& assistant_;
    const BrowseState& browse_;
    QVBoxLayout* column_;
    QWidget* verdictBox_;
    QVBoxLayout* verdictColumn_;
    QGridLayout* grid_;
    QList<QWidget*> verdictLines_;
    QList<QLabel*> verdictLabels_;
    QStringList shownLines_;
    QList<std::pair<QString, QString>> rows_;
    QList<QLabel*> names_;
    QList<QLabel*> values_;
};
