#include "views/MarkLink.h"

#include "app/core/KeyBindings.h"
#include "library/BrowseState.h"
#include "library/Library.h"
#include "views/ActionBar.h"

MarkLink::MarkLink(Library& library) : lib_(library) {}

ActionBar* MarkLink::makeActionBar(Library& library, QWidget* parent) {
    auto* link = new MarkLink(library);
    auto* bar = new ActionBar(*link, *link, KeyBindings::of(library), parent);
    link->setParent(bar);
    link->listen();
    return bar;
}

void MarkLink::listen() {
    connect(&lib_, &Library::currentChanged, this, &MarkModel::changed);
    connect(&lib_, &Library::marksChanged, this, [this] { emit changed(); });
    connect(&lib_, &Library::photosChanged, this, &MarkModel::changed);
}

Mark MarkLink::currentMark() const {
    return lib_.mark(lib_.browse().current());
}

void MarkLink::togglePick() {
    lib_.togglePick();
}

void MarkLink::toggleReject() {
    lib_.toggleReject();
}

void MarkLink::setStars(int stars) {
    lib_.setStars(stars);
}

void MarkLink::setColor(LabelColor color) {
    lib_.setColor(color);
}
