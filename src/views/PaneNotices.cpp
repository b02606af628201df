/*
 * Relays a library's change signals through a new object, one signal to one signal, with no state
 * kept and nothing merged.
 */
#include "views/PaneNotices.h"

#include "library/Library.h"

// Each call makes a fresh relay instead of sharing one. Qt drops the connections when either the
// library or the relay is destroyed, so no disconnect is needed.
PaneNotices* PaneNotices::of(Library& library, QObject* owner) {
    auto* notices = new PaneNotices(owner);
    connect(&library, &Library::folderChanged, notices, &PaneNotices::folderChanged);
    connect(&library, &Library::photosChanged, notices, &PaneNotices::photosChanged);
    connect(&library, &Library::visibleChanged, notices, &PaneNotices::visibleChanged);
    connect(&library, &Library::currentChanged, notices, &PaneNotices::currentChanged);
    // The lambda takes no arguments, so whatever the library's signal may carry stops here; naming
    // notices as the context ends the connection with it.
    connect(&library, &Library::marksChanged, notices, [notices] { emit notices->marksChanged(); });
    connect(&library, &Library::selectionChanged, notices, &PaneNotices::selectionChanged);
    connect(&library, &Library::filtersChanged, notices, &PaneNotices::filtersChanged);
    connect(&library, &Library::storageChanged, notices, &PaneNotices::storageChanged);
    connect(&library, &Library::settingChanged, notices, &PaneNotices::settingChanged);
    connect(&library, &Library::viewChanged, notices, &PaneNotices::viewChanged);
    connect(&library, &Library::detailsChanged, notices, &PaneNotices::detailsChanged);
    connect(&library, &Library::locationsChanged, notices, &PaneNotices::locationsChanged);
    return notices;
}
