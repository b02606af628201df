#pragma once
// The folder chooser behind "Open Folder…" and the start view's button.

class Library;
class QWidget;

namespace OpenPanel {

// Chooses exactly one folder; a confirmed folder opens in the library,
// cancelling does nothing.
void run(QWidget* parent, Library& library);

}  // namespace OpenPanel
