#pragma once
// What the browsing area shows when the folder has photos but the filters
// hide all of them: every active condition with its value, and the buttons
// that clear the search and filters or show every folder again. Everything
// is read from the Library each time it changes; the view keeps nothing.

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

class Library;
class QGridLayout;
class QLabel;
class QVBoxLayout;
class StyledButton;
struct MarkFilter;

namespace NoMatches {

// (label, value) pairs, in the order they are shown; labels are unique.
using Conditions = QList<QPair<QString, QString>>;
Conditions conditions(const Library& library);
// Whether the button that clears search and filters is offered, and its title.
bool resetOffered(const Library& library);
QString resetTitle(const Library& library);
// Search emptied, filters cleared, the camera filter emptied; the folder stays.
void reset(Library& library);

// The parts of the conditions, for the cases the table lists.
QString trimmedSearch(const QString& text);
QString flagsText(const MarkFilter& filter);
QString ratingText(const MarkFilter& filter);
QString labelsText(const MarkFilter& filter);

}  // namespace NoMatches

class NoMatchesView : public QWidget {
    Q_OBJECT
public:
    explicit NoMatchesView(Library& library, QWidget* parent = nullptr);

    // What is shown now, for tests.
    NoMatches::Conditions shownConditions() const { return shown_; }
    QWidget* table() const { return table_; }
    StyledButton* resetButton() const { return reset_; }
    StyledButton* allFoldersButton() const { return allFolders_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();

    Library& lib_;
    QWidget* table_;
    QGridLayout* grid_;
    StyledButton* reset_;
    StyledButton* allFolders_;
    NoMatches::Conditions shown_;
};
