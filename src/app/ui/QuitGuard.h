#pragma once
// The last look before Kelvo ends: what is pending is written, and when marks
// still could not be saved (a read-only folder, a full disk, a card pulled
// out) the user decides, so no mark is thrown away without a word.

#include <QString>

class Library;
class QWidget;

namespace QuitGuard {

// The photos whose marks are not saved now: one for each sidecar that failed,
// every marked photo when the folder file or the library file did.
int unsavedMarks(const Library& library);

// The alert's texts for that many unsaved marks.
QString title();
QString text(int unsaved, const QString& reason);
QString loseButton(int unsaved);
inline constexpr char keepOpenButton[] = "Keep Kelvo Open";
inline constexpr char toLibraryButton[] = "Keep Them in the Library and Quit";

// Whether Kelvo may end now. Writes what is pending first; with unsaved marks
// it asks: keep Kelvo open (false), switch this folder to the library file
// and quit, or quit and lose them.
bool mayQuit(QWidget* parent, Library& library);

}  // namespace QuitGuard
