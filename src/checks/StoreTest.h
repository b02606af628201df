#pragma once
// The --storetest mode: the three ways of keeping marks (the folder's
// Kelvo.json, the private library file, XMP sidecars) and the promise that a
// memory card is never changed behind the user's back, checked on sample
// files the mode writes into a work folder of its own.

#include "checks/FolderFingerprint.h"

#include <QMap>
#include <QString>

#include <optional>

namespace StoreTest {

// One line per check as it happens ("PASS name" / "FAIL name"), counted.
struct Checks {
    int passed = 0;
    int failed = 0;

    void check(const QString& name, bool ok);
    // An information line, two spaces in.
    static void note(const QString& text);
    bool allPassed() const { return failed == 0; }
};

// What the card part needs of the runner: its folders and the fingerprint of
// the card right after its sample files were written.
struct Card {
    QString work;    // the mode's own work folder
    QString folder;  // work + "/card": A.JPG, B.JPG, C.JPG and B.xmp
    QMap<QString, QString> before;
    // Filled in by the card part for the clean-up.
    QString gpxFolder;
    std::optional<QString> cardLibraryFile;
};

// Checks 10 to 40: the card opened in a Library with its marks in the
// library file, reopened, imported, finished, moved to Kelvo.json and back
// to sidecars; then a folder whose GPX track places a photo.
void cardThroughLibrary(Card& card, Checks& checks);

// The fingerprint after an operation that may add only Kelvo.json at the
// card's top level: the before-fingerprint with that one key taken from now.
QMap<QString, QString> onlyFolderFileAdded(const QMap<QString, QString>& before, const QMap<QString, QString>& now);

// The mode: true when every check passed.
bool run();

}  // namespace StoreTest
