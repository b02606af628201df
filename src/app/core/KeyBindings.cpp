/*
 * Creates a library's key map holder on first request, and saves a new map before listeners hear
 * of it.
 */
#include "app/core/KeyBindings.h"

#include "library/Library.h"

// Having the library as parent is what lets of() find this object again, and ends it with the
// library.
KeyBindings::KeyBindings(Library& library)
    : QObject(&library), library_(library), map_(KeyMap::load(library.settings())) {}

KeyBindings& KeyBindings::of(const Library& library) {
    if (auto* found = library.findChild<KeyBindings*>(QString(), Qt::FindDirectChildrenOnly))
        return *found;
    // Adding the child changes nothing the library itself holds.
    return *new KeyBindings(const_cast<Library&>(library));
}

void KeyBindings::set(const KeyMap& map) {
    map_ = map;
    map_.save(library_.settings());
    emit changed();
}
