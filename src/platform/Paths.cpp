/*
 * Compares paths as text once both are cleaned, without consulting the disk.
 */
#include "platform/Paths.h"

#include <QDir>

namespace Paths {

QString standardized(const QString& path) {
    return path.isEmpty() ? path : QDir::cleanPath(path);
}

bool same(const QString& a, const QString& b) {
    return standardized(a) == standardized(b);
}

bool isSameOrInside(const QString& path, const QString& folder) {
    const QString p = standardized(path);
    const QString f = standardized(folder);
    if (p.isEmpty() || f.isEmpty())
        return false;
    if (p == f)
        return true;
    // Root keeps its slash when cleaned, so for /a the test below would find 'a'.
    if (f == QLatin1String("/"))
        return p.startsWith(u'/');
    // /a/bc starts with /a/b, but 'c' follows, not a slash.
    return p.size() > f.size() && p.startsWith(f) && p[f.size()] == u'/';
}

}  // namespace Paths
