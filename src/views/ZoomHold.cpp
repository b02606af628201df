#include "views/ZoomHold.h"

#include "app/core/KeyBindings.h"
#include "library/Library.h"
#include "library/Screen.h"
#include "library/ViewState.h"

KeyPress KeyPress::from(const QKeyEvent& event) {
    KeyPress k;
    k.type = event.type() == QEvent::KeyRelease ? Type::up : Type::down;
    k.characters = event.text().toLower();
    k.isAutoRepeat = event.isAutoRepeat();
    k.modifiers = event.modifiers();
    return k;
}

namespace {

bool isZoomKey(const QString& characters, const Library& library) {
    if (characters.isEmpty())
        return false;
    const QString bound = KeyBindings::of(library).map().keys.value(KeyAction::zoom);
    return !bound.isEmpty() && bound == characters.toLower();
}

}  // namespace

bool ZoomHold::swallows(const KeyPress& event, Library& library, bool editingText) {
    if (!pressed || editingText)
        return false;
    if (event.modifiers & (Qt::ControlModifier | Qt::MetaModifier))
        return false;
    if (!isZoomKey(event.characters, library))
        return false;
    if (event.type == KeyPress::Type::down)
        return event.isAutoRepeat;  // the first press reaches the key handler, its repeats do not
    // X11 sends a release before every repeated press of a held key; those
    // releases are part of the hold and must not end it.
    if (event.isAutoRepeat)
        return true;
    const auto held = Clock::now() - *pressed;
    pressed.reset();
    if (held > holdThreshold && library.view().zoomed())
        library.screen().zoom(ZoomCommand::Kind::fit);
    return true;
}
