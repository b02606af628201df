#pragma once
// The header's field for finding photos by what is in them. It holds no
// search of its own: every edit hands the whole text on, and it shows
// whatever the browsing part's search text is, so a search cleared
// elsewhere empties it too.

#include "views/FilterModel.h"

#include <QWidget>

class QLineEdit;

class SearchField : public QWidget {
    Q_OBJECT
public:
    // FilterLink::makeSearchField builds one on a Library.
    SearchField(const FilterParts& parts, FilterCommands& commands, QWidget* parent = nullptr);

    QLineEdit* edit() const { return edit_; }
    QWidget* clearButton() const { return clear_; }
    QSize sizeHint() const override { return QSize(150, 26); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void follow();

    FilterParts parts_;
    FilterCommands& commands_;
    QLineEdit* edit_;
    QWidget* clear_;
};
