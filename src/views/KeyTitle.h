#pragma once
// How a view names the key of an action in its texts: a mouse button by its
// title ("Middle click"), any other key upper-cased, an unbound action as
// the empty text.

#include "app/core/KeyBindings.h"
#include "app/core/KeyMap.h"

#include <QString>

inline QString keyTitle(const KeyBindings& keys, KeyAction action) {
    const std::optional<QString> key = keys.map().key(action);
    return key && !key->isEmpty() ? KeyMap::displayed(*key) : QString();
}

inline QString keyTitle(const Library& library, KeyAction action) {
    return keyTitle(KeyBindings::of(library), action);
}
