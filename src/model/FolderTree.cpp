/*
 * Sorts photos by time or by folder and name, and turns their folder paths into a flat list of
 * tree rows. Sorting works on positions, not photos: order ranks the indices with keys made
 * beforehand, and apply then copies the photos in that order and renumbers them.
 * FolderNode::compare ranks folders both for the folder sort and for sibling rows, so list and
 * tree agree. The tree is built in two passes: counts and child sets are gathered from the photos,
 * then addRows walks them from the root.
 */
#include "model/FolderTree.h"

#include "platform/NaturalCompare.h"
#include "platform/ParallelFor.h"

#include <algorithm>
#include <numeric>

namespace SortOrderOps {

std::vector<int> order(SortOrder sort, const QList<Photo>& photos, const QHash<QString, QDateTime>& dates) {
    Known known;
    std::vector<std::optional<QCollatorSortKey>> nameKey;
    if (sort == SortOrder::folder) {
        // Collation keys cost far more than the sort; every batch of a
        // streaming scan sorts all photos again, on the main thread.
        nameKey.resize(size_t(photos.size()));
        // The max covers hardware_concurrency() returning 0, which it may: 0 gives 2, 8 gives 6.
        // Each call fills only its own slot of the presized vector, so the workers need no lock.
        parallelFor(photos.size(), std::max(2, int(std::thread::hardware_concurrency()) - 2),
                    [&](size_t i) { nameKey[i].emplace(naturalSortKey(photos[i].name)); });
        known.nameKeys.reserve(nameKey.size());
        // Pointers are taken only once nameKey has its final size, and it outlives the sort below.
        for (const auto& k : nameKey)
            known.nameKeys.push_back(&*k);
    }
    return order(sort, photos, dates, known);
}

// In folder order known.nameKeys must hold a non-null key for each photo, as the comparator reads
// it unchecked; time order ignores it.
std::vector<int> order(SortOrder sort, const QList<Photo>& photos, const QHash<QString, QDateTime>& dates,
                       const Known& known) {
    std::vector<int> positions(photos.size());
    std::iota(positions.begin(), positions.end(), 0);
    // std::sort is not stable, so without this last tie-break equal photos could change places
    // from one sort to the next.
    const auto before = [&](int i, int j) { return known.before ? known.before(i, j) : i < j; };
    if (sort == SortOrder::time) {
        // Keys are computed once: a comparator that builds them would allocate
        // twice per comparison.
        std::vector<QDateTime> when(photos.size());
        for (qsizetype i = 0; i < photos.size(); ++i)
            when[i] = dates.isEmpty()
                          ? photos[i].date
                          : dates.value(known.keys.isEmpty() ? photos[i].key() : known.keys[i], photos[i].date);
        std::sort(positions.begin(), positions.end(), [&](int i, int j) {
            if (when[i] != when[j])
                return when[i] < when[j];
            const int c = naturalCompare(photos[i].name, photos[j].name);
            return c != 0 ? c < 0 : before(i, j);
        });
    } else {
        // A folder's rank is worked out once per folder; comparing folders by
        // components in the comparator split both paths on every step of the sort.
        QList<QString> folders;
        QHash<QString, int> rank;
        for (const Photo& p : photos)
            if (!rank.contains(p.folder)) {
                rank.insert(p.folder, 0);
                folders.append(p.folder);
            }
        // Only distinct folders are sorted here, so the photo sort below compares plain integers.
        std::sort(folders.begin(), folders.end(),
                  [](const QString& a, const QString& b) { return FolderNode::compare(a, b) < 0; });
        // Folders the natural order holds equal share a rank, so their photos
        // interleave by name as the component comparison has them.
        int r = 0;
        // Ranks rise only where neighbours differ: "a/b", "a//b", "c" get 0, 0, 1, since compare
        // skips empty components.
        for (qsizetype f = 0; f < folders.size(); ++f) {
            if (f > 0 && FolderNode::compare(folders[f - 1], folders[f]) != 0)
                ++r;
            rank[folders[f]] = r;
        }
        std::vector<int> folderRank(photos.size());
        for (qsizetype i = 0; i < photos.size(); ++i)
            folderRank[i] = rank.value(photos[i].folder);
        const auto& nameKey = known.nameKeys;
        std::sort(positions.begin(), positions.end(), [&](int i, int j) {
            if (folderRank[i] != folderRank[j])
                return folderRank[i] < folderRank[j];
            const int c = nameKey[i]->compare(*nameKey[j]);
            return c != 0 ? c < 0 : before(i, j);
        });
    }
    return positions;
}

QList<Photo> apply(SortOrder sort, const QList<Photo>& photos, const QHash<QString, QDateTime>& dates) {
    QList<Photo> sorted;
    sorted.reserve(photos.size());
    for (int old : order(sort, photos, dates)) {
        sorted.append(photos[old]);
        // The size already counts the appended photo, so the first one gets id 0.
        sorted.last().id = sorted.size() - 1;
    }
    return sorted;
}

}  // namespace SortOrderOps

// The first differing component decides; if one path runs out first, it is the ancestor and sorts
// first. "a/b" against "a/b/c" gives -1, and "" precedes any path with a component.
int FolderNode::compare(const QString& a, const QString& b) {
    const auto pa = QStringView(a).split(u'/', Qt::SkipEmptyParts);
    const auto pb = QStringView(b).split(u'/', Qt::SkipEmptyParts);
    const qsizetype n = std::min(pa.size(), pb.size());
    for (qsizetype i = 0; i < n; ++i)
        if (const int c = naturalCompare(pa[i], pb[i]); c != 0)
            return c < 0 ? -1 : 1;
    if (pa.size() != pb.size())
        return pa.size() < pb.size() ? -1 : 1;
    return 0;
}

namespace {

// Tallies keyed by folder path, with "" for the root: total counts photos in a folder and below
// it, own those directly in it, and children holds full paths, not bare names.
struct TreeTables {
    QHash<QString, int> total;
    QHash<QString, int> own;
    QHash<QString, QSet<QString>> children;
};

void addRows(const TreeTables& t, const QString& path, const QString& name, int depth, const QStringList& ancestors,
             bool compact, QList<FolderNode>& rows) {
    QStringList kids = t.children.value(path).values();
    std::sort(kids.begin(), kids.end(),
              [](const QString& a, const QString& b) { return FolderNode::compare(a, b) < 0; });
    // Appended before the recursion, which is what puts a parent ahead of its children.
    rows.append({path, name, depth, t.total.value(path, 0), ancestors, !kids.isEmpty()});
    QStringList below = ancestors;
    below.append(path);
    for (QString child : kids) {
        if (compact) {
            // Skips folders that hold no photos and have a single child. With photos only in
            // a/b/c, the root's child "a" moves on to "a/b/c" and gives one row at depth 1; a
            // folder with photos of its own or a second child stops the walk.
            while (t.own.value(child, 0) == 0 && t.children.value(child).size() == 1)
                child = *t.children.value(child).begin();
        }
        // Cuts the parent's path and its slash: below "a", the child "a/b/c" is named "b/c".
        const QString childName = path.isEmpty() ? child : child.mid(path.size() + 1);
        addRows(t, child, childName, depth + 1, below, compact, rows);
    }
}

}  // namespace

QList<FolderNode> FolderNode::tree(const QList<Photo>& photos, const QString& rootName, bool compact) {
    TreeTables t;
    for (const Photo& photo : photos) {
        // Counted apart from the loop below, because a photo in the opened folder itself has no
        // components.
        t.total[QString()] += 1;
        t.own[photo.folder] += 1;
        QString parent;
        QString prefix;
        // A photo in "x/y" adds one to "x" and "x/y", and links "" to "x" and "x" to "x/y"; the
        // sets absorb repeated links.
        for (QStringView component : QStringView(photo.folder).split(u'/', Qt::SkipEmptyParts)) {
            prefix = prefix.isEmpty() ? component.toString() : prefix + u'/' + component.toString();
            t.total[prefix] += 1;
            t.children[parent].insert(prefix);
            parent = prefix;
        }
    }
    QList<FolderNode> rows;
    addRows(t, QString(), rootName, 0, {}, compact, rows);
    return rows;
}

size_t qHash(const FolderNode& n, size_t seed) {
    return qHashMulti(seed, n.path, n.name, n.depth, n.count, n.ancestors.size(), n.ancestors, n.hasChildren);
}
