// The visible list: which photos pass the browsing filters, what happens to
// the current photo when they change, and the counts the header shows.

#include "library/Library.h"

#include "library/DetailsState.h"
#include "library/LocationState.h"

namespace {

bool markFilterActive(const MarkFilter& f) {
    return !f.flags.isEmpty() || f.rating || f.unrated || !f.labels.isEmpty() || f.noLabel;
}

bool passesMarkFilter(const MarkFilter& f, const Mark& mark) {
    if (!f.flags.isEmpty() && !f.flags.contains(mark.flag))
        return false;
    if (!f.rating) {
        if (f.unrated && mark.stars != 0)
            return false;
    } else {
        bool stars = false;
        switch (f.ratingOp) {
        case RatingOp::atLeast: stars = mark.stars >= *f.rating; break;
        case RatingOp::exactly: stars = mark.stars == *f.rating; break;
        case RatingOp::atMost: stars = mark.stars <= *f.rating; break;
        }
        if (!stars && !(f.unrated && mark.stars == 0))
            return false;
    }
    if (f.labels.isEmpty() && !f.noLabel)
        return true;
    return mark.color ? f.labels.contains(*mark.color) : f.noLabel;
}

}  // namespace

void Library::refilter() {
    const QString folder = selectedFolder_;
    const QString folderPrefix = folder + u'/';
    const MarkFilter marks = markFilter_;
    const bool marksActive = markFilterActive(marks);
    const bool exifActive = exifFilter_.isActive();
    QStringList terms;
    for (const QString& term : SearchQuery(searchText_).terms)
        terms.append(u' ' + term);

    QList<qint64> result;
    result.reserve(photos_.size());
    for (qsizetype id = 0; id < photos_.size(); ++id) {
        const Photo& photo = photos_[id];
        const QString& key = photoKeys_[id];
        if (!folder.isEmpty() && photo.folder != folder && !photo.folder.startsWith(folderPrefix))
            continue;
        if ((mediaFilter_ == MediaFilter::photos && photo.isVideo) ||
            (mediaFilter_ == MediaFilter::videos && !photo.isVideo))
            continue;
        if (filter_ == FilterMode::suggested) {
            const auto n = note(id);
            if (mark(id).flag == Flag::reject || !n || !n->suggestReject)
                continue;
        } else if (filter_ == FilterMode::bestOfBurst) {
            const auto n = note(id);
            if (burst(id) && !(n && n->bestInBurst))
                continue;
        }
        if (marksActive && !passesMarkFilter(marks, mark(id)))
            continue;
        if (exifActive) {
            const auto m = details_->meta().constFind(key);
            if (!exifFilter_.matches(m == details_->meta().constEnd() ? std::nullopt : std::optional(*m)))
                continue;
        }
        if (!terms.isEmpty()) {
            auto doc = searchDocs_.constFind(key);
            if (doc == searchDocs_.constEnd())
                doc = searchDocs_.insert(key, buildSearchDocument(photo));
            const bool all = std::all_of(terms.cbegin(), terms.cend(),
                                         [&](const QString& t) { return doc->contains(t); });
            if (!all)
                continue;
        }
        result.append(id);
    }
    if (details_->collapseBursts() && details_->groupBursts() && !details_->bursts().isEmpty() &&
        !locations_->placing())
        result = collapse(result);

    QList<qint64> shown = result;
    if (locations_->placing()) {
        // Photos whose files were read for GPS and that have no location at all.
        shown.clear();
        for (qint64 id : std::as_const(result)) {
            const QString& key = photoKeys_[id];
            if (locations_->isKnown(key) && !locations_->location(key))
                shown.append(id);
        }
    }
    setVisible(std::move(shown), std::move(result));
}

void Library::filterChanged() {
    refilter();
    if (visible_.contains(current_)) {
        prefetchAround();
        return;
    }
    if (visible_.isEmpty()) {
        prefetchAround();  // current keeps its hidden value
        return;
    }
    const auto after = std::upper_bound(visible_.cbegin(), visible_.cend(), current_);
    select(after != visible_.cend() ? *after : visible_.first());
}

void Library::clearFilters() {
    setMarkFilter(MarkFilter());
    setMediaFilter(MediaFilter::all);
    if (filter_ != FilterMode::all)
        setFilter(FilterMode::all);
}

// ---------------------------------------------------------------- filter fields

void Library::setFilter(FilterMode mode) {
    filter_ = mode;
    emit filtersChanged();
    filterChanged();
}

void Library::setMarkFilter(const MarkFilter& filter) {
    const bool changed = !(filter == markFilter_);
    markFilter_ = filter;
    emit filtersChanged();
    if (changed)
        filterChanged();
}

void Library::setMediaFilter(MediaFilter filter) {
    const bool changed = filter != mediaFilter_;
    mediaFilter_ = filter;
    emit filtersChanged();
    if (changed)
        filterChanged();
}

void Library::setExifFilter(const ExifFilter& filter) {
    const bool changed = !(filter == exifFilter_);
    exifFilter_ = filter;
    emit filtersChanged();
    if (changed)
        filterChanged();
}

void Library::setSearchText(const QString& text) {
    const bool changed = text != searchText_;
    searchText_ = text;
    emit filtersChanged();
    if (changed)
        searchChanged();
}

// ---------------------------------------------------------------- counts and texts

int Library::activeFilterCount() const {
    return int(!markFilter_.flags.isEmpty()) + int(markFilter_.rating || markFilter_.unrated) +
           int(!markFilter_.labels.isEmpty() || markFilter_.noLabel) + int(filter_ != FilterMode::all) +
           int(mediaFilter_ != MediaFilter::all);
}

bool Library::nothingMatches() const { return !photos_.isEmpty() && visible_.isEmpty() && !locations_->placing(); }

int Library::pickCount() const {
    int n = 0;
    for (const Mark& m : marks_)
        n += m.flag == Flag::pick ? 1 : 0;
    return n;
}

int Library::rejectCount() const {
    int n = 0;
    for (const Mark& m : marks_)
        n += m.flag == Flag::reject ? 1 : 0;
    return n;
}

int Library::unratedCount() const {
    int rated = 0;
    for (const Mark& m : marks_)
        rated += (m.flag != Flag::none || m.stars != 0) ? 1 : 0;
    return int(photos_.size()) - rated;
}

int Library::pickedStillCount() const {
    int n = 0;
    for (auto it = marks_.cbegin(); it != marks_.cend(); ++it)
        if (it.value().flag == Flag::pick && it.key() >= 0 && it.key() < photos_.size() &&
            !photos_[it.key()].isVideo)
            ++n;
    return n;
}

QString Library::itemsText() const {
    const qsizetype n = photos_.size();
    if (videoCount_ == 0)
        return QString::number(n) + (n == 1 ? QStringLiteral(" photo") : QStringLiteral(" photos"));
    return QString::number(n) + QStringLiteral(" photos and videos");
}

QString Library::countsText() const {
    const qsizetype n = photos_.size();
    if (videoCount_ == 0)
        return QString::number(n) + (n == 1 ? QStringLiteral(" photo") : QStringLiteral(" photos"));
    const qsizetype stills = n - videoCount_;
    return QString::number(stills) + (stills == 1 ? QStringLiteral(" photo · ") : QStringLiteral(" photos · ")) +
           QString::number(videoCount_) + (videoCount_ == 1 ? QStringLiteral(" video") : QStringLiteral(" videos"));
}

int Library::position() const {
    const qsizetype at = visible_.indexOf(current_);
    return at < 0 ? 1 : int(at) + 1;
}

std::optional<GeoPoint> Library::location(const Photo& photo) const { return location(photo.key()); }

std::optional<GeoPoint> Library::location(const QString& key) const { return locations_->location(key); }
