#pragma once
// Path comparisons by whole components: /media/u/CARD1 does not lie inside
// /media/u/CARD10, and "/a/b/" is the same folder as "/a/b".

#include <QString>

namespace Paths {

// Dot and dot-dot components resolved, repeated and trailing slashes dropped;
// links are not resolved.
QString standardized(const QString& path);
// Whether both name the same folder once standardized.
bool same(const QString& a, const QString& b);
// Whether path is folder itself or lies below it.
bool isSameOrInside(const QString& path, const QString& folder);

}  // namespace Paths
