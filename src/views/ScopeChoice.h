#pragma once
// The "Photos" line the delivery sheets open with: the picks, the photos
// shown or the selection, each segment with its count and the selection's
// only while there is one; and the photos the chosen segment stands for.

#include "model/Model.h"

#include <QList>
#include <QString>

#include <functional>

class BrowseState;
class FolderState;
class MarkBook;
class QBoxLayout;
class QButtonGroup;
class QWidget;

class ScopeChoice {
public:
    enum Scope { picks, shown, selected };

    // Adds "Photos" and the segments to `column`, named prefix + ".picks",
    // ".shown" and ".selected", in `order`: a segment's id is its place
    // there, as the sheet's own choice counts. chosen(id) on a click.
    ScopeChoice(QBoxLayout* column, const QString& prefix, QList<Scope> order, QWidget* owner,
                std::function<void(int)> chosen);

    // The counts on the segments, the selection's hidden without one; a
    // `which` that names the selection then becomes `fallback`; `which`
    // is checked.
    void update(int& which, int fallback, const FolderState& folder, const BrowseState& browse, int pickCount) const;
    // The photos of the segment `which` in list order (the shown ones in the
    // order they are shown).
    QList<Photo> photos(int which, const FolderState& folder, const BrowseState& browse, const MarkBook& marks) const;

private:
    QButtonGroup* group_ = nullptr;
    QList<Scope> order_;
};
