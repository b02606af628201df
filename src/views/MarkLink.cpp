#include "views/MarkLink.h"

#include "app/core/KeyBindings.h"
#include "library/BrowseState.h"
#include "library/Library.h"
#include "library/Marks.h"
#include "views/ActionBar.h"

MarkLink::MarkLink(Marks& marks, const BrowseState& browse) : marks_(marks), browse_(browse) {}

ActionBar* MarkLink::makeActionBar(Library& library, QWidget* parent) {
    auto* link = new MarkLink(library.marks(), library.browse());
    auto* bar = new ActionBar(*link, *link, KeyBindings::of(library), parent);
    link->setParent(bar);
    connect(&library, &Library::currentChanged, link, &MarkModel::changed);
    connect(&library.marks(), &Marks::changed, link, [link] { emit link->changed(); });
    connect(&library, &Library::photosChanged, link, &MarkModel::changed);
    return bar;
}

Mark MarkLink::currentMark() const {
    return marks_.mark(browse_.current());
}

void MarkLink::togglePick() {
    marks_.togglePick();
}

void MarkLink::toggleReject() {
    marks_.toggleReject();
}

void MarkLink::setStars(int stars) {
    marks_.setStars(stars);
}

void MarkLink::setColor(LabelColor color) {
    marks_.setColor(color);
}
