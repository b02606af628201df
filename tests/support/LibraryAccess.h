#pragma once
// The Library's operations that only tests and benchmarks call: filling its
// tables directly, pacing or replacing its background steps, reading what it
// computes on the way. They are private to Library, so the application cannot
// come to depend on them; a test reaches them as LibraryAccess(lib).name(...).

#include "assist/Analysis.h"
#include "assist/AutoCull.h"
#include "assist/Grouping.h"
#include "export/ExportOptions.h"
#include "export/ExportRun.h"
#include "imaging/ImageDecoding.h"
#include "imaging/PhotoInfo.h"
#include "library/Library.h"

#include <utility>

class LibraryAccess {
public:
    explicit LibraryAccess(Library& lib) : lib_(lib) {}

    // ------------------------------------------------------------ open folder and scan
    static QString skippedNoteText(int skipped) { return Library::skippedNoteText(skipped); }

    // ------------------------------------------------------------ visible list and filters
    void refilter() { lib_.refilter(); }

    // ------------------------------------------------------------ folder list and sorting
    void resort() { lib_.resort(); }

    // ------------------------------------------------------------ current photo and view
    void didMove() { lib_.didMove(); }
    void updateReadyAhead() { lib_.updateReadyAhead(); }

    // ------------------------------------------------------------ search
    QString buildSearchDocument(const Photo& photo) const { return lib_.buildSearchDocument(photo); }
    QString buildSearchDocument(const Photo& photo, const QString& key) const {
        return lib_.buildSearchDocument(photo, key);
    }

    // ------------------------------------------------------------ storage
    void setWalker(Library::Walker walker) { lib_.setWalker(std::move(walker)); }
    static int pollIntervalMs(qsizetype photos) { return Library::pollIntervalMs(photos); }

private:
    Library& lib_;
};
