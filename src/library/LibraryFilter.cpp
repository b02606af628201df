// The visible list: which photos pass the browsing filters, what happens to
// the current photo when they change, and the counts the header shows.

#include "library/Library.h"

#include "library/Assistant.h"

#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/LocationState.h"
#include "library/MarkBook.h"

// Rebuilds the list of photo ids to browse and keeps the current photo in step with it. The filter
// setters store a value, announce it and call filterChanged, which runs refilter and then either
// selects a replacement for a hidden photo or refreshes the look-ahead; the search text goes
// through searchChanged instead. An id is the photo's index in the folder's list, which is what
// ties photos, keys and marks together. The counts further down read the whole folder, whatever
// the filters hide.
void Library::refilter() {
    const QString folder = folder_->selectedFolder();
    // The slash keeps siblings out: with "trip" selected, "trip/day1" passes and "trip2" does not.
    const QString folderPrefix = folder + u'/';
    const BrowseState& browse = *browse_;
    const bool marksActive = browse.markFilterActive();
    const bool exifActive = browse.exifFilter().isActive();
    const QList<QByteArray> needles = SearchQuery(browse.searchText()).needles();

    const QList<Photo>& photos = folder_->photos();
    const QStringList& keys = folder_->photoKeys();
    QList<qint64> result;
    result.reserve(photos.size());
    for (qsizetype id = 0; id < photos.size(); ++id) {
        const Photo& photo = photos[id];
        const QString& key = keys[id];
        // An empty selection lets every folder through.
        if (!folder.isEmpty() && photo.folder != folder && !photo.folder.startsWith(folderPrefix))
            continue;
        if ((browse.mediaFilter() == MediaFilter::photos && photo.isVideo) ||
            (browse.mediaFilter() == MediaFilter::videos && !photo.isVideo))
            continue;
        if (browse.filter() == FilterMode::suggested) {
            const auto n = assistant_->note(id);
            // A photo already flagged as a reject drops out, as does one without a note.
            if (mark(id).flag == Flag::reject || !n || !n->suggestReject)
                continue;
        } else if (browse.filter() == FilterMode::bestOfBurst) {
            const auto n = assistant_->note(id);
            // Photos outside a burst pass. A burst member needs a note naming it the best, so a
            // burst without notes is hidden entirely.
            if (assistant_->burst(id) && !(n && n->bestInBurst))
                continue;
        }
        if (marksActive && !browse.passesMarkFilter(mark(id)))
            continue;
        if (exifActive) {
            const auto m = details_->meta().constFind(key);
            // Missing metadata is handed over as nullopt, leaving the filter to decide whether
            // such a photo matches.
            if (!browse.exifFilter().matches(m == details_->meta().constEnd() ? std::nullopt : std::optional(*m)))
                continue;
        }
        result.append(id);
    }
    if (!needles.isEmpty())
        result = searchMatches(result, needles);
    // Runs after the filters and the search, so bursts are collapsed from the photos that passed.
    // Placing skips it, since each member may lack a location of its own.
    if (details_->collapseBursts() && details_->groupBursts() && !details_->bursts().isEmpty() &&
        !locations_->placing())
        result = assistant_->collapse(result);

    QList<qint64> shown = result;
    if (locations_->placing()) {
        // Photos whose files were read for GPS and that have no location at all.
        shown.clear();
        for (qint64 id : std::as_const(result)) {
            const QString& key = keys[id];
            // A photo whose file has not been read yet is left out, because its location is still
            // unknown rather than absent.
            if (locations_->isKnown(key) && !locations_->location(key))
                shown.append(id);
        }
    }
    // The two lists differ only while placing: the first is what is shown, the second what passed
    // the filters.
    setVisible(std::move(shown), std::move(result));
}

void Library::filterChanged() {
    // Has to come first, as the replacement is judged against the new visible list.
    refilter();
    // While the current photo stays visible, or nothing is (current keeps its
    // hidden value), only the look-ahead follows.
    if (const std::optional<qint64> next = browse_->replacementForHidden())
        select(*next);
    else
        prefetchAround();
}

// The EXIF filter, search text and selected folder stay as they are. setFilter refilters even for
// an unchanged mode, hence the test before it; the other two setters check for themselves.
void Library::clearFilters() {
    setMarkFilter(MarkFilter());
    setMediaFilter(MediaFilter::all);
    if (browse_->filter() != FilterMode::all)
        setFilter(FilterMode::all);
}

// ---------------------------------------------------------------- filter fields

void Library::setFilter(FilterMode mode) {
    browse_->setFilter(mode);
    emit filtersChanged();
    filterChanged();
}

void Library::setMarkFilter(const MarkFilter& filter) {
    // Compared before the new value is stored, or it would never differ. The signal goes out
    // either way; only the costly refilter is skipped.
    const bool changed = !(filter == browse_->markFilter());
    browse_->setMarkFilter(filter);
    emit filtersChanged();
    if (changed)
        filterChanged();
}

void Library::setMediaFilter(MediaFilter filter) {
    const bool changed = filter != browse_->mediaFilter();
    browse_->setMediaFilter(filter);
    emit filtersChanged();
    if (changed)
        filterChanged();
}

void Library::setExifFilter(const ExifFilter& filter) {
    const bool changed = !(filter == browse_->exifFilter());
    browse_->setExifFilter(filter);
    emit filtersChanged();
    if (changed)
        filterChanged();
}

void Library::setSearchText(const QString& text) {
    const bool changed = text != browse_->searchText();
    browse_->setSearchText(text);
    emit filtersChanged();
    if (changed)
        searchChanged();
}

// ---------------------------------------------------------------- counts and texts

bool Library::nothingMatches() const {
    // An empty folder does not count, nor does placing, where an empty list can simply mean that
    // no photo lacks a location.
    return !folder_->photos().isEmpty() && browse_->visible().isEmpty() && !locations_->placing();
}

int Library::pickCount() const {
    int n = 0;
    for (const Mark& m : markBook_->marks())
        n += m.flag == Flag::pick ? 1 : 0;
    return n;
}

int Library::rejectCount() const {
    int n = 0;
    for (const Mark& m : markBook_->marks())
        n += m.flag == Flag::reject ? 1 : 0;
    return n;
}

// A flag alone counts as rated: of 10 photos, 3 picks without stars and 2 with stars only leave 5.
int Library::unratedCount() const {
    int rated = 0;
    for (const Mark& m : markBook_->marks())
        rated += (m.flag != Flag::none || m.stars != 0) ? 1 : 0;
    return int(folder_->photos().size()) - rated;
}

// Mark ids are checked against the list before they index it, so a mark without a photo is passed
// over.
int Library::pickedStillCount() const {
    const QList<Photo>& photos = folder_->photos();
    int n = 0;
    for (auto it = markBook_->marks().cbegin(); it != markBook_->marks().cend(); ++it)
        if (it.value().flag == Flag::pick && it.key() >= 0 && it.key() < photos.size() && !photos[it.key()].isVideo)
            ++n;
    return n;
}

QString Library::itemsText() const {
    const qsizetype n = folder_->photos().size();
    if (folder_->videoCount() == 0)
        return QString::number(n) + (n == 1 ? QStringLiteral(" photo") : QStringLiteral(" photos"));
    return QString::number(n) + QStringLiteral(" photos and videos");
}

// With 12 items of which 3 are videos this gives "9 photos · 3 videos"; a folder of videos alone
// still starts with "0 photos".
QString Library::countsText() const {
    const qsizetype n = folder_->photos().size();
    const int videos = folder_->videoCount();
    if (videos == 0)
        return QString::number(n) + (n == 1 ? QStringLiteral(" photo") : QStringLiteral(" photos"));
    const qsizetype stills = n - videos;
    return QString::number(stills) + (stills == 1 ? QStringLiteral(" photo · ") : QStringLiteral(" photos · ")) +
           QString::number(videos) + (videos == 1 ? QStringLiteral(" video") : QStringLiteral(" videos"));
}

std::optional<GeoPoint> Library::location(const Photo& photo) const {
    return location(photo.key());
}

std::optional<GeoPoint> Library::location(const QString& key) const {
    return locations_->location(key);
}
