/*
 * Builds one row of segments for choosing which photos a sheet works on, keeps its counts current,
 * and turns the chosen segment into a list of photos. The caller owns the choice as a plain
 * number, the segment's place in order_, and passes it to update and photos; clicks reach the
 * caller through the chosen callback. Folder, browsing and mark state are passed in on each call
 * and not kept, so the counts are as fresh as the last update.
 */
#include "views/ScopeChoice.h"

#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "library/MarkBook.h"
#include "views/CommonWidgets.h"
#include "views/Theme.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QLabel>

namespace {

QString nameOf(ScopeChoice::Scope scope) {
    switch (scope) {
        case ScopeChoice::picks:
            return QStringLiteral("picks");
        case ScopeChoice::shown:
            return QStringLiteral("shown");
        case ScopeChoice::selected:
            return QStringLiteral("selected");
    }
    return {};
}

}  // namespace

// The button group is a child of owner and the click connection uses owner as its context, so both
// end with that widget. This object has no parent and must not be used after owner is gone.
ScopeChoice::ScopeChoice(QBoxLayout* column, const QString& prefix, QList<Scope> order, QWidget* owner,
                         std::function<void(int)> chosen)
    : group_(new QButtonGroup(owner)), order_(std::move(order)) {
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    line->addWidget(Look::label(QStringLiteral("Photos"), 13, QFont::Normal, Theme::text, owner));
    QStringList names;
    for (const Scope scope : order_)
        names << prefix + QLatin1Char('.') + nameOf(scope);
    line->addWidget(Look::segmented(group_, names, {}, owner));
    line->addStretch(1);
    QObject::connect(group_, &QButtonGroup::idClicked, owner, std::move(chosen));
    column->addLayout(line);
}

void ScopeChoice::update(int& which, int fallback, const FolderState& folder, const BrowseState& browse,
                         int pickCount) const {
    const qsizetype photoCount = folder.photos().size();
    int shownCount = 0;
    // An id is used as an index into the folder's photos, so ids outside the list are left out.
    // photos() applies the same test, which keeps this count equal to the number of photos it
    // returns.
    for (const qint64 id : browse.visible())
        if (id >= 0 && id < photoCount)
            ++shownCount;
    const qsizetype selectedCount = browse.selectedKeys().size();
    for (qsizetype i = 0; i < order_.size(); ++i) {
        QAbstractButton* b = group_->button(int(i));
        switch (order_[i]) {
            case picks:
                b->setText(QStringLiteral("%1 picks").arg(pickCount));
                break;
            case shown:
                b->setText(QStringLiteral("%1 shown").arg(shownCount));
                break;
            case selected:
                b->setText(QStringLiteral("%1 selected").arg(selectedCount));
                b->setVisible(selectedCount > 0);
                // With the order picks, shown, selected, a which of 2 and a fallback of 1,
                // emptying the selection hides segment 2 and sets the caller's which to 1.
                if (which == int(i) && selectedCount == 0)
                    which = fallback;
                break;
        }
    }
    // Comes after the loop because which may just have changed. An unknown id yields no button and
    // leaves the check as it was. Checking from code does not emit idClicked, so chosen is not
    // called.
    if (QAbstractButton* b = group_->button(which))
        b->setChecked(true);
}

QList<Photo> ScopeChoice::photos(int which, const FolderState& folder, const BrowseState& browse,
                                 const MarkBook& marks) const {
    const QList<Photo>& all = folder.photos();
    QList<Photo> out;
    // A which outside order_ counts as shown. The fallback is not applied here: the selected
    // segment with an empty selection gives an empty list.
    switch (order_.value(which, shown)) {
        case picks: {
            const QHash<qint64, Mark>& byId = marks.marks();
            for (const Photo& p : all)
                if (const auto m = byId.constFind(p.id); m != byId.constEnd() && m->flag == Flag::pick)
                    out.append(p);
            break;
        }
        case selected: {
            const QSet<QString>& keys = browse.selectedKeys();
            for (const Photo& p : all)
                if (keys.contains(p.key()))
                    out.append(p);
            break;
        }
        case shown:
            for (const qint64 id : browse.visible())
                if (id >= 0 && id < all.size())
                    out.append(all[id]);
            break;
    }
    return out;
}
