#pragma once
// The two orders of the photo list and the folder rows shown beside it.

#include "model/Model.h"

#include <QCollatorSortKey>

#include <functional>
#include <vector>

namespace SortOrderOps {

// What a caller that keeps its photos' keys and name collation keys hands the
// sort, so they are not made again for every photo on every sort.
struct Known {
    QStringList keys;                               // photo keys, by position
    std::vector<const QCollatorSortKey*> nameKeys;  // natural-order keys of the names, by position
    // Orders the photos the sort holds equal; by position when absent.
    std::function<bool(int, int)> before;
};

// Old positions 0..n-1 sorted by the order. `dates` maps photo keys to capture
// dates (with camera clock offsets applied); a photo without one uses its own date.
std::vector<int> order(SortOrder sort, const QList<Photo>& photos, const QHash<QString, QDateTime>& dates);
std::vector<int> order(SortOrder sort, const QList<Photo>& photos, const QHash<QString, QDateTime>& dates,
                       const Known& known);
// The photos in that order, each id set to its new position.
QList<Photo> apply(SortOrder sort, const QList<Photo>& photos, const QHash<QString, QDateTime>& dates);

}  // namespace SortOrderOps

struct FolderNode {
    QString path;  // relative path, "" for the opened folder; the row's identity
    QString name;
    int depth = 0;
    int count = 0;  // photos here and below
    QStringList ancestors;
    bool hasChildren = false;

    bool operator==(const FolderNode&) const = default;

    // Component by component in the natural order; an ancestor comes first.
    static int compare(const QString& a, const QString& b);
    // Rows depth-first, each parent before its children.
    static QList<FolderNode> tree(const QList<Photo>& photos, const QString& rootName, bool compact);
};

size_t qHash(const FolderNode& node, size_t seed = 0);
