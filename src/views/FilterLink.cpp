/*
 * Stands between a Library and two views, so that they depend on small interfaces and not on the
 * Library itself. Three Library signals are folded into one changed() signal that names what
 * changed, and commands go back to the Library unaltered but for the clearing one.
 */
#include "views/FilterLink.h"

#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "views/NoMatchesView.h"
#include "views/SearchField.h"

FilterLink::FilterLink(Library& library) : lib_(library) {}

FilterParts FilterLink::parts() const {
    return FilterParts{.browse = lib_.browse(), .folder = lib_.folder(), .notice = *this};
}

SearchField* FilterLink::makeSearchField(Library& library, QWidget* parent) {
    // The link is made first because the field's constructor needs it, and gets its parent
    // afterwards, so it lives exactly as long as the field.
    auto* link = new FilterLink(library);
    auto* field = new SearchField(link->parts(), *link, parent);
    link->setParent(field);
    link->listen();
    return field;
}

NoMatchesView* FilterLink::makeNoMatchesView(Library& library, QWidget* parent) {
    auto* link = new FilterLink(library);
    auto* view = new NoMatchesView(link->parts(), *link, parent);
    link->setParent(view);
    link->listen();
    return view;
}

void FilterLink::listen() {
    connect(&lib_, &Library::filtersChanged, this, [this] { emit changed(FilterChange::filters); });
    connect(&lib_, &Library::folderChanged, this, [this] { emit changed(FilterChange::folder); });
    connect(&lib_, &Library::visibleChanged, this, [this] { emit changed(FilterChange::visible); });
}

void FilterLink::setSearchText(const QString& text) {
    lib_.setSearchText(text);
}

void FilterLink::clearSearchAndFilters() {
    // The folder is left alone.
    lib_.setSearchText(QString());
    lib_.clearFilters();
    if (lib_.browse().exifFilter().isActive())
        lib_.setExifFilter(ExifFilter());
}

void FilterLink::selectFolder(const QString& path) {
    lib_.selectFolder(path);
}
