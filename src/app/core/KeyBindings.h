#pragma once
// The key map in use. It is loaded from the library's settings when first
// asked for and saved on every change, which `changed` announces so that
// whatever shows keys refreshes. One per library, kept as its child: every
// view that holds the library reaches the same map.

#include "app/core/KeyMap.h"

#include <QObject>

class Library;

class KeyBindings : public QObject {
    Q_OBJECT
public:
    static KeyBindings& of(const Library& library);

    const KeyMap& map() const { return map_; }
    void set(const KeyMap& map);

signals:
    void changed();

private:
    explicit KeyBindings(Library& library);

    Library& library_;
    KeyMap map_;
};
