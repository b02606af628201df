#pragma once
// What of the folder is shown: the visible list, the current photo, the selection and the filters.

#include "model/Meta.h"
#include "model/Model.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class BrowseState {
public:
    BrowseState();
    ~BrowseState();

    // ------------------------------------------------------------ visible list and current photo
    // Ids of the photos that pass the filters, in list order; mapVisible is
    // the same before the map's own narrowing while placing.
    const QList<qint64>& visible() const { return visible_; }
    const QList<qint64>& mapVisible() const { return mapVisible_; }
    // May name a photo the filters hide, or none at all in an empty folder.
    qint64 current() const { return current_; }
    // 1-based position of the current photo among the visible ones.
    int position() const;

    void setVisible(QList<qint64> visible, QList<qint64> mapVisible);
    // Forgets visible ids at or past the end of a list of `count` photos.
    void keepIdsBelow(qint64 count);
    void setCurrent(qint64 id) { current_ = id; }

    // Where a step of `places` lands, clamped to the list; a hidden current
    // photo counts from where it would stand. None while nothing is visible.
    std::optional<qint64> stepTarget(int places) const;
    // The first visible photo after the current one, wrapping around, that
    // qualifies; never the current photo itself.
    std::optional<qint64> nextMatching(const std::function<bool(qint64)>& qualifies) const;
    // After the filters changed: the photo to move to because the current one
    // is hidden now (the next visible after it, else the first). None when it
    // stays visible or nothing is.
    std::optional<qint64> replacementForHidden() const;

    // ------------------------------------------------------------ selection
    // Keys of the multi-selection; empty when only the current photo is chosen.
    const QSet<QString>& selectedKeys() const { return selectedKeys_; }
    void setSelectedKeys(QSet<QString> keys) { selectedKeys_ = std::move(keys); }

    // What a click on photo `id` does: the new selection, and the photo to
    // move to, if any. `keys` are the folder's photo keys by id.
    struct Click {
        QSet<QString> selection;
        std::optional<qint64> select;
    };
    Click click(qint64 id, const QStringList& keys, bool shift, bool command, bool placing) const;

    // ------------------------------------------------------------ filters
    FilterMode filter() const { return filter_; }
    const ExifFilter& exifFilter() const { return exifFilter_; }
    const MarkFilter& markFilter() const { return markFilter_; }
    MediaFilter mediaFilter() const { return mediaFilter_; }
    const QString& searchText() const { return searchText_; }
    bool showFilterBar() const { return showFilterBar_; }
    // Filters set among marks (flag, rating, label), media and Assist view.
    int activeFilterCount() const;
    bool markFilterActive() const;
    bool passesMarkFilter(const Mark& mark) const;

    void setFilter(FilterMode mode) { filter_ = mode; }
    void setExifFilter(const ExifFilter& filter) { exifFilter_ = filter; }
    void setMarkFilter(const MarkFilter& filter) { markFilter_ = filter; }
    void setMediaFilter(MediaFilter filter) { mediaFilter_ = filter; }
    void setSearchText(const QString& text) { searchText_ = text; }
    void setShowFilterBar(bool on) { showFilterBar_ = on; }

    // The photo's search document in UTF-8 (what SearchQuery::matches
    // reads), built once until the next clearSearchDocs.
    template <class Build>
    QByteArray searchDocument(const QString& key, Build&& build) const {
        if (const auto doc = searchDocs_.constFind(key); doc != searchDocs_.constEnd())
            return *doc;
        if (const qsizetype id = docKeys_.indexOf(key); id >= 0 && docKnown_[size_t(id)])
            return docsById_[id];
        return *searchDocs_.insert(key, build().toUtf8());
    }
    // The documents of the photos `ids` of the photo list whose keys are
    // `keys`, indexed by photo id (entries of other ids may be empty). A
    // missing one is taken from the documents by key, else made by build(id);
    // many missing ones are made on several threads at once, so build must
    // only read.
    const QList<QByteArray>& searchDocuments(const QStringList& keys, const QList<qint64>& ids,
                                             const std::function<QByteArray(qint64)>& build) const;
    // The words of the photos changed (names, camera, IPTC, analysis).
    void clearSearchDocs();

private:
    QList<qint64> visible_;
    QList<qint64> mapVisible_;
    qint64 current_ = 0;
    QSet<QString> selectedKeys_;
    FilterMode filter_ = FilterMode::all;
    ExifFilter exifFilter_;
    MarkFilter markFilter_;
    MediaFilter mediaFilter_ = MediaFilter::all;
    QString searchText_;
    bool showFilterBar_ = true;
    // The search documents by photo key: those of the current photo list
    // by photo id (no key is hashed while typing), the others in the table.
    mutable QHash<QString, QByteArray> searchDocs_;
    // The key list the ids refer to: holding it keeps it shared, so a
    // changed list is always another list.
    mutable QStringList docKeys_;
    mutable QList<QByteArray> docsById_;
    mutable std::vector<bool> docKnown_;
};
