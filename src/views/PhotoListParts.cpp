/*
 * Turns one library into the bundle a sheet works from: references for reading, functions for the
 * counts, and a notice object that folds several library signals into one.
 */
#include "views/PhotoListParts.h"

#include "library/Library.h"

PhotoListNotice::PhotoListNotice(Library& library) {
    // A braced list in a loop has one element type, so only signals of the same signature can
    // stand in it.
    for (auto signal : {&Library::photosChanged, &Library::visibleChanged, &Library::selectionChanged})
        connect(&library, signal, this, &PhotoListNotice::changed);
    connect(&library, &Library::marksChanged, this, &PhotoListNotice::changed);
    connect(&library, &Library::folderChanged, this, &PhotoListNotice::folderChanged);
}

// The references and the count functions reach into the library, so it has to outlive the parts.
// The counts are asked for at each call and so stay current.
PhotoListParts PhotoListParts::of(Library& library) {
    return PhotoListParts{
        .settings = library.settings(),
        .folder = library.folder(),
        .browse = library.browse(),
        .marks = library.markBook(),
        .details = library.details(),
        .notice = new PhotoListNotice(library),
        .pickCount = [&library] { return library.pickCount(); },
        .pickedStillCount = [&library] { return library.pickedStillCount(); },
        .rejectCount = [&library] { return library.rejectCount(); },
        .unratedCount = [&library] { return library.unratedCount(); },
    };
}
