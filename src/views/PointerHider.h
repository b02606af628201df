#pragma once
// Hiding the mouse pointer over the whole application until the user moves
// the mouse (a slideshow should show nothing but the photo). Where the window
// system keeps the pointer to itself this does as much as it is allowed.

namespace PointerHider {

// Hides the pointer; the next real movement of the mouse brings it back.
// Calling it again while hidden changes nothing.
void hideUntilMoved();
// True while hidden by hideUntilMoved().
bool hidden();

}  // namespace PointerHider
