#pragma once
// What the browsing area shows when the folder has photos but the filters
// hide all of them: every active condition with its value, and the buttons
// that clear the search and filters or show every folder again. Everything
// is read from the browsing parts each time they change; the view keeps nothing.

#include "views/FilterModel.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

class BrowseState;
class FolderState;
class QGridLayout;
class QLabel;
class QVBoxLayout;
class StyledButton;
struct MarkFilter;

namespace NoMatches {

// (label, value) pairs, in the order they are shown; labels are unique.
using Conditions = QList<QPair<QString, QString>>;
Conditions conditions(const BrowseState& browse, const FolderState& folders);
// Whether the button that clears search and filters is offered, and its title.
bool resetOffered(const BrowseState& browse);
QString resetTitle(const BrowseState& browse);

// The parts of the conditions, for the cases the table lists.
QString trimmedSearch(const QString& text);
QString flagsText(const MarkFilter& filter);
QString ratingText(const MarkFilter& filter);
QString labelsText(const MarkFilter& filter);

}  // namespace NoMatches

class NoMatchesView : public QWidget {
    Q_OBJECT
public:
    // FilterLink::makeNoMatchesView builds one on a Library.
    NoMatchesView(const FilterParts& parts, FilterCommands& commands, QWidget* parent = nullptr);

    // What is shown now, for tests.
    NoMatches::Conditions shownConditions() const { return shown_; }
    QWidget* table() const { return table_; }
    StyledButton* resetButton() const { return reset_; }
    StyledButton* allFoldersButton() const { return allFolders_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();

    FilterParts parts_;
    FilterCommands& commands_;
    QWidget* table_;
    QGridLayout* grid_;
    StyledButton* reset_;
    StyledButton* allFolders_;
    NoMatches::Conditions shown_;
};
